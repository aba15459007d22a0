/*
 * Shows groups of duplicate files as cards in a two-level tree, a header row for a group and a row
 * for each of its files. The model holds the list of groups, the delegate paints every row as a
 * slice of its card and turns mouse releases into signals, and the view answers those signals and
 * the keys through toggleExpanded and activate. The ticks belong to the source model and are read
 * from it at each paint. The view remembers open groups by id, because a model reset makes the
 * tree forget them.
 */
#include "Tarnwick/Views/Duplicates/DuplicateGroupsView.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QToolTip>

#include <algorithm>

#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/MenuMnemonics.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Duplicates/DuplicatesTexts.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {
namespace {

constexpr int kGroupIconSize = 24;
constexpr int kCheckSize = 16;
constexpr int kButtonSize = 22;
constexpr int kHeaderLine = 22;
constexpr int kMarkSymbolSize = 15;

const QString kRevealHelp = QStringLiteral("Show in File Manager");
const QString kPreviewHelp = QStringLiteral("Preview");

bool isLastFile(const QModelIndex& index) {
    // The parent is tested first because a group row has none; group rows therefore give false.
    return index.parent().isValid() && index.row() == index.model()->rowCount(index.parent()) - 1;
}

bool isExpanded(const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* tree = qobject_cast<const QTreeView*>(option.widget);
    // A row painted for a widget that is not a tree counts as collapsed.
    return tree != nullptr && tree->isExpanded(index);
}

// The card's horizontal extent within a row.
QRectF cardColumn(const QRect& row) {
    return QRectF(row.left() + DuplicateRowDelegate::kListPadding, row.top(),
                  std::max(0, row.width() - 2 * DuplicateRowDelegate::kListPadding), row.height());
}

// Paints the slice of a card that lies in `slice`: the card is taken to go on
// above and below unless it starts or ends here, so the slices of one card
// join into one panel with straight sides.
void paintCardSlice(QPainter& painter, const QRectF& slice, bool starts, bool ends, const QPalette& palette) {
    // Far enough past the slice for the rounded corners of a continued side to fall outside the
    // clip. A middle row is extended both ways and shows just the straight sides; a collapsed
    // header is extended neither way and shows all four corners.
    constexpr qreal kBeyond = 2 * Theme::cardRadius + 2;
    QRectF card = slice;
    if (!starts) card.setTop(slice.top() - kBeyond);
    if (!ends) card.setBottom(slice.bottom() + kBeyond);
    painter.save();
    // This replaces the clip the painter had, so the save and restore around it are needed for
    // what the row draws next.
    painter.setClipRect(slice);
    paintCard(painter, card, palette);
    painter.restore();
}

}  // namespace

// ---------------------------------------------------------------------------
// DuplicateGroupsModel

DuplicateGroupsModel::DuplicateGroupsModel(DuplicatesModel* source, QObject* parent)
    : QAbstractItemModel(parent), source_(source) {
    reload();
    if (source_) {
        // The rows keep showing files that were removed. What changes is the count of other names,
        // which depends on the snapshot, so a fresh snapshot is taken before the change is
        // announced.
        connect(source_, &DuplicatesModel::removedNodesChanged, this, [this] {
            removed_ = source_ ? source_->removedNodes() : RemovedNodes::Snapshot();
            // Only the marks can change: the rows stay.
            for (int row = 0; row < rowCount(); ++row) {
                // One dataChanged signal can cover only rows under the same parent, so it is sent
                // group by group.
                const QModelIndex group = index(row, 0);
                const int files = rowCount(group);
                // Without this an empty group would announce a last row of -1, which is no valid
                // index.
                if (files > 0) {
                    emit dataChanged(index(0, 0, group), index(files - 1, 0, group), {Qt::AccessibleTextRole});
                }
            }
        });
    }
}

void DuplicateGroupsModel::reload() {
    // The whole list is replaced between the begin and end of a reset. Indexes from before are
    // invalid afterwards, and so are the group pointers from groupAt, which point into the old
    // list.
    beginResetModel();
    groups_ = source_ ? source_->groups() : DuplicateGroupList{};
    removed_ = source_ ? source_->removedNodes() : RemovedNodes::Snapshot();
    endResetModel();
}

std::int64_t DuplicateGroupsModel::otherNames(const FileNode& file) const {
    // Counts against the snapshot held here, which changes with a reload or the source's removal
    // signal, not at each call.
    return DuplicatesModel::otherNames(file, RemovedNodes::orNone(removed_));
}

const DuplicateGroup* DuplicateGroupsModel::groupAt(const QModelIndex& index) const {
    if (!index.isValid()) return nullptr;
    // Works for both levels: a group row names itself by its row, and a file row names its group
    // by its internal id less one. The second file of the third group has row 1 and id 3, and
    // gives group 2.
    const std::size_t row = index.internalId() == 0 ? static_cast<std::size_t>(index.row()) : index.internalId() - 1;
    return row < groups_.size() ? &groups_[row] : nullptr;
}

const FileNode* DuplicateGroupsModel::fileAt(const QModelIndex& index) const {
    // A group row gives null, which callers use to tell the two kinds of row apart.
    if (!index.isValid() || index.internalId() == 0) return nullptr;
    const DuplicateGroup* group = groupAt(index);
    const auto row = static_cast<std::size_t>(index.row());
    return group != nullptr && row < group->files.size() ? group->files[row].get() : nullptr;
}

bool DuplicateGroupsModel::isSelected(const FileNode& file) const {
    // Files are identified by address, so `file` must be the very node the source knows, not an
    // equal copy. Without a source nothing is selected.
    return source_ && source_->selectedFileIDs().count(&file) != 0;
}

QModelIndex DuplicateGroupsModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0) return {};
    if (!parent.isValid()) {
        return static_cast<std::size_t>(row) < groups_.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
    }
    // Files have no children, so asking for a row below one gives an invalid index.
    if (parent.internalId() != 0) return {};
    const auto group = static_cast<std::size_t>(parent.row());
    if (group >= groups_.size() || static_cast<std::size_t>(row) >= groups_[group].files.size()) return {};
    // A file row carries its group's row, plus one (0 marks a group row).
    return createIndex(row, 0, quintptr(group + 1));
}

QModelIndex DuplicateGroupsModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == 0) return {};
    // Undoes what index() stored: id 3 leads back to group row 2, whose own id is 0.
    return createIndex(static_cast<int>(child.internalId() - 1), 0, quintptr(0));
}

int DuplicateGroupsModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(groups_.size());
    // Ends the tree at two levels. Without it groupAt, which also accepts a file row, would report
    // the group's files again below each file.
    if (parent.internalId() != 0) return 0;
    const DuplicateGroup* group = groupAt(parent);
    return group != nullptr ? static_cast<int>(group->files.size()) : 0;
}

int DuplicateGroupsModel::columnCount(const QModelIndex&) const { return 1; }

QVariant DuplicateGroupsModel::data(const QModelIndex& index, int role) const {
    const DuplicateGroup* group = groupAt(index);
    if (group == nullptr) return {};
    const FileNode* file = fileAt(index);
    switch (role) {
        case isFileRole:
            return file != nullptr;
        case keyRole:
            // A file's key is its path as raw bytes, so a path that is not valid UTF-8 survives
            // unchanged. A group's key is its id as a string.
            return file != nullptr ? QVariant(QByteArray::fromStdString(file->path()))
                                   : QVariant(QString::fromStdString(group->id));
        case Qt::DisplayRole:
            if (file != nullptr) return utf8Text(utf8OneLine(file->displayName()));
            return duplicates::groupHeaderText(*group);
        case Qt::AccessibleTextRole: {
            if (file == nullptr) return duplicates::groupHeaderText(*group);
            const QString name = utf8Text(utf8OneLine(file->displayName()));
            const std::int64_t others = otherNames(*file);
            return others < 1 ? name : name + QStringLiteral(", ") + duplicates::otherNamesHelp(others);
        }
        case Qt::CheckStateRole:
            // An empty value, unlike Unchecked, says that a header has no check box at all.
            if (file == nullptr) return {};
            return isSelected(*file) ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
    }
}

Qt::ItemFlags DuplicateGroupsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // The rows are not marked as user checkable: a tick is changed through the delegate's
    // partClicked signal and the view's actions, not through the model's setData.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---------------------------------------------------------------------------
// DuplicateRowDelegate

DuplicateRowDelegate::DuplicateRowDelegate(IconCache* icons, std::shared_ptr<const Clock> clock, QObject* parent)
    : QStyledItemDelegate(parent), icons_(icons), clock_(std::move(clock)) {
    // The request object exists exactly when there is an icon cache, and paintFile relies on that
    // when it asks for an icon.
    if (icons_ != nullptr) {
        requests_ = new FileIconRequests(*icons_, this);
        connect(requests_, &FileIconRequests::iconResolved, this, [this] {
            // Repaints the whole viewport rather than looking for the icon's row. This needs the
            // delegate's parent to be the view.
            if (auto* view = qobject_cast<QAbstractItemView*>(this->parent())) view->viewport()->update();
        });
    }
}

QSize DuplicateRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Header, file and last file rows have their own heights, which is why the view must not
    // assume uniform ones.
    if (!index.parent().isValid()) return {200, kHeaderHeight};
    return {200, isLastFile(index) ? kLastFileHeight : kFileHeight};
}

QRect DuplicateRowDelegate::partRect(const QRect& row, bool, Part part) {
    const QRectF card = cardColumn(row);
    // Measured from the row's top with kFileHeight, not from the rectangle's height, so the parts
    // of a taller last row sit as in any other. That is why the flag for the last row goes unused.
    const int centre = row.top() + kFileHeight / 2;
    switch (part) {
        case Part::checkBox: {
            const int left = static_cast<int>(card.left()) + kCardPadding + kFileIndent;
            return {left, centre - kCheckSize / 2, kCheckSize, kCheckSize};
        }
        case Part::preview: {
            const int right = static_cast<int>(card.right()) - kCardPadding;
            return {right - kButtonSize, centre - kButtonSize / 2, kButtonSize, kButtonSize};
        }
        case Part::reveal: {
            // Leaves out the preview button and a gap of 10. If the card's padded area ends at
            // 400, preview takes 378 to 400 and reveal 346 to 368.
            const int right = static_cast<int>(card.right()) - kCardPadding - kButtonSize - 10;
            return {right - kButtonSize, centre - kButtonSize / 2, kButtonSize, kButtonSize};
        }
        case Part::none:
            break;
    }
    return {};
}

DuplicateRowDelegate::Part DuplicateRowDelegate::partAt(const QRect& row, bool isLast, const QPoint& point) {
    // The order does not decide anything: the two buttons lie 10 apart and each grows by 4, which
    // still leaves 2 between them.
    for (Part part : {Part::checkBox, Part::reveal, Part::preview}) {
        // A little slack around the small targets.
        if (partRect(row, isLast, part).adjusted(-4, -4, 4, 4).contains(point)) return part;
    }
    return Part::none;
}

void DuplicateRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The painter is shared by all rows of a paint, so pen, font and render hint have to be put
    // back for the next one.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.parent().isValid()) {
        paintFile(*painter, option, index);
    } else {
        paintHeader(*painter, option, index);
    }
    painter->restore();
}

void DuplicateRowDelegate::paintHeader(QPainter& painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const auto* rows = qobject_cast<const DuplicateGroupsModel*>(index.model());
    const DuplicateGroup* group = rows != nullptr ? rows->groupAt(index) : nullptr;
    if (group == nullptr) return;
    const QPalette& palette = option.palette;
    const bool expanded = isExpanded(option, index);
    QRectF slice = cardColumn(option.rect);
    // The gap between cards is part of the header row. Moving the slice's top down leaves that gap
    // unpainted, and editorEvent ignores clicks in the same strip.
    slice.setTop(slice.top() + kCardSpacing);
    // A collapsed header is a whole card, so it ends here; an expanded one leaves its bottom open
    // for the file rows to join.
    paintCardSlice(painter, slice, true, !expanded, palette);

    const QRectF line(slice.left() + kCardPadding, slice.top() + kCardPadding, slice.width() - 2 * kCardPadding,
                      kHeaderLine);
    if (option.state & QStyle::State_HasFocus) {
        QPen focus(palette.color(QPalette::Highlight), 1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(line.adjusted(-6, -4, 6, 4), Theme::controlRadius, Theme::controlRadius);
    }
    qreal x = line.left();
    const int chevron = 12;
    painter.drawPixmap(QPointF(x, line.center().y() - chevron / 2.0),
                       Symbols::pixmap(expanded ? "chevron.down" : "chevron.right", chevron, style::secondary(palette)));
    x += chevron + 8;

    // The wasted bytes, right-aligned.
    const QString wasted = duplicates::wastedText(group->wastedBytes);
    const QFont caption = style::font(style::TextStyle::caption);
    painter.setFont(caption);
    // The width at the right is settled first, because the count text later gets only what lies
    // between the size and this.
    const qreal wastedWidth = QFontMetricsF(caption).horizontalAdvance(wasted) + 1;
    painter.setPen(duplicates::readableTint(Theme::warning(), palette));
    painter.drawText(QRectF(line.right() - wastedWidth, line.top(), wastedWidth, line.height()),
                     Qt::AlignRight | Qt::AlignVCenter, wasted);

    const QFont sizeFont = sizeTextFont(SizeTextStyle::compact);
    const QString size = sizeTextString(group->size, SizeTextStyle::compact);
    const qreal sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(size) + 1;
    painter.setPen(style::primary(palette));
    paintSizeText(painter, QRectF(x, line.top(), sizeWidth, line.height()), group->size, SizeTextStyle::compact,
                  Qt::AlignLeft | Qt::AlignVCenter);
    x += sizeWidth + 4;

    const QFont subheadline = style::font(style::TextStyle::subheadline);
    painter.setFont(subheadline);
    painter.setPen(style::secondary(palette));
    const QString count = duplicates::fileCountText(static_cast<std::int64_t>(group->files.size()));
    // On a line from 0 to 300 with 80 for the wasted bytes and x at 74, the count has 300 - 80 - 8
    // - 74 = 138 and is elided beyond that. On a very narrow card the room stops at 0.
    const qreal room = std::max<qreal>(0, line.right() - wastedWidth - 8 - x);
    painter.drawText(QRectF(x, line.top(), room, line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(subheadline).elidedText(count, Qt::ElideRight, static_cast<int>(room)));
}

void DuplicateRowDelegate::paintFile(QPainter& painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const auto* rows = qobject_cast<const DuplicateGroupsModel*>(index.model());
    const FileNode* file = rows != nullptr ? rows->fileAt(index) : nullptr;
    if (file == nullptr) return;
    const QPalette& palette = option.palette;
    const bool last = isLastFile(index);
    const QRectF slice = cardColumn(option.rect);
    // A file row never starts a card, since the header above it does. The last one closes it.
    paintCardSlice(painter, slice, false, last, palette);

    const QRect row = option.rect;
    // The same sum as in partRect for the check box, so the focus frame and the divider start in
    // line with it. A change there belongs here too.
    const int left = static_cast<int>(slice.left()) + kCardPadding + kFileIndent;
    const int right = static_cast<int>(slice.right()) - kCardPadding;
    const int centre = row.top() + kFileHeight / 2;

    if (option.state & QStyle::State_HasFocus) {
        painter.setPen(QPen(palette.color(QPalette::Highlight), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The height comes from kFileHeight, so in the taller last row the frame stays clear of
        // the card's bottom padding.
        painter.drawRoundedRect(QRectF(left - 6, row.top() + 3, right - left + 12, kFileHeight - 7),
                                Theme::controlRadius, Theme::controlRadius);
    }

    // The check box, drawn by the style as every check box is.
    QStyleOptionButton box;
    // Drawing and hit testing both take their rectangles from partRect, so what is painted is also
    // what can be clicked.
    box.rect = partRect(row, last, Part::checkBox);
    // Asks the model, and through it the source, at paint time. Nothing is cached here, so a
    // repaint is enough to show a changed tick.
    box.state = QStyle::State_Enabled | (rows->isSelected(*file) ? QStyle::State_On : QStyle::State_Off);
    box.palette = palette;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, widget);

    // The icon.
    int x = box.rect.right() + 1 + 10;
    const FileURL url = DuplicatesModel::fileURL(*file);
    if (icons_ != nullptr) {
        paintFileIcon(painter, QRectF(x, centre - kGroupIconSize / 2.0, kGroupIconSize, kGroupIconSize),
                      fileIconChoice(url, kGroupIconSize, nullptr, *icons_), kGroupIconSize);
        // The row is painted with what is at hand first. When a requested icon resolves, the
        // viewport repaints and this code runs again with the icon in the cache.
        if (icons_->cachedIcon(url, kGroupIconSize).isNull()) requests_->request(url, kGroupIconSize);
    }
    x += kGroupIconSize + 10;

    // The two buttons.
    for (const auto& [part, symbol] : {std::pair{Part::reveal, "arrow.right.circle"}, std::pair{Part::preview, "eye"}}) {
        const QRect target = partRect(row, last, part);
        const int glyph = 16;
        // The 1 makes up for QRect::center() rounding down. A target from 100 to 122 has its
        // centre at 110, so the glyph starts at 103, with 3 pixels on either side.
        painter.drawPixmap(target.center().x() - glyph / 2 + 1, target.center().y() - glyph / 2 + 1,
                           Symbols::pixmap(symbol, glyph, style::secondary(palette)));
    }

    // Name, path and date.
    const int textRight = partRect(row, last, Part::reveal).left() - 10;
    const int width = std::max(0, textRight - x);
    const QFont nameFont = style::font(style::TextStyle::body);
    const QFont pathFont = style::monospacedFont(10);
    const QFont dateFont = style::font(11);
    const int nameHeight = QFontMetrics(nameFont).height();
    const int pathHeight = QFontMetrics(pathFont).height();
    const int dateHeight = QFontMetrics(dateFont).height();
    // Centres the three lines as one block; the 4 is the two gaps of 2 between them. Heights of
    // 17, 13 and 14 make 48, so the name starts 24 above the centre.
    int y = centre - (nameHeight + pathHeight + dateHeight + 4) / 2;
    // A file with several names carries the Table's mark for such files
    // after its name: the link symbol and how many other names keep it, so
    // that nobody expects this name's move to free anything.
    const std::int64_t others = rows->otherNames(*file);
    const QString mark = duplicates::otherNamesText(others);
    const QFont markFont = style::font(11);
    const int markWidth =
        mark.isEmpty() ? 0 : kMarkSymbolSize + 4 + QFontMetrics(markFont).horizontalAdvance(mark) + 1;
    // The mark's room is taken off before the name is elided, so a long name cannot push it out.
    // With a width of 200 and a mark of 40, the name gets 152.
    const int nameRoom = mark.isEmpty() ? width : std::max(0, width - markWidth - 8);
    const QString name = QFontMetrics(nameFont).elidedText(utf8Text(utf8OneLine(file->displayName())),
                                                           Qt::ElideRight, nameRoom);
    painter.setFont(nameFont);
    painter.setPen(style::primary(palette));
    painter.drawText(QRect(x, y, nameRoom, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
    // A column too narrow for the mark leaves it out altogether instead of cutting its number
    // short.
    if (!mark.isEmpty() && width >= markWidth) {
        // Measured on the elided name, so the mark directly follows the visible text and does not
        // stand at the column's right edge.
        int markX = x + std::min(QFontMetrics(nameFont).horizontalAdvance(name), nameRoom) + 8;
        const QPaintDevice* device = painter.device();
        painter.drawPixmap(QPointF(markX, y + (nameHeight - kMarkSymbolSize) / 2.0),
                           Symbols::pixmap(kNamedFilesSymbol, kMarkSymbolSize, style::primary(palette),
                                           device != nullptr ? device->devicePixelRatioF() : 1.0));
        markX += kMarkSymbolSize + 4;
        painter.setFont(markFont);
        painter.setPen(style::secondary(palette));
        painter.drawText(QRect(markX, y, x + width - markX, nameHeight), Qt::AlignLeft | Qt::AlignVCenter, mark);
    }
    y += nameHeight + 2;
    painter.setFont(pathFont);
    painter.setPen(style::secondary(palette));
    // Elided in the middle, which keeps both the start of the path and the file's own name at its
    // end.
    painter.drawText(QRect(x, y, width, pathHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(pathFont).elidedText(url.displayPath(), Qt::ElideMiddle, width));
    y += pathHeight + 2;
    painter.setFont(dateFont);
    const Date now = clock_ ? clock_->now() : Date{};
    painter.drawText(QRect(x, y, width, dateHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(dateFont).elidedText(relativeDateText(file->modificationDate(), now), Qt::ElideRight,
                                                       width));

    // The divider under every row, the last one's too.
    painter.setPen(QPen(style::quaternary(palette), 1));
    // Drawn at kFileHeight rather than at the row's bottom, so the last row has its extra space
    // below the line. The half pixel puts the one-pixel line within a single pixel row.
    const qreal divider = row.top() + kFileHeight - 0.5;
    painter.drawLine(QPointF(left, divider), QPointF(right, divider));
}

bool DuplicateRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    // Acts on the release alone. Other events return false here and keep the view's usual
    // handling, which also makes the pressed row current.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint point = mouse->position().toPoint();
    if (!index.parent().isValid()) {
        // The whole card top is the header's button, not the spacing above it.
        if (point.y() < option.rect.top() + kCardSpacing) return false;
        emit headerClicked(index);
        return true;
    }
    const Part part = partAt(option.rect, isLastFile(index), point);
    // A click beside the controls does nothing of its own and is left to the view.
    if (part == Part::none) return false;
    emit partClicked(index, part);
    return true;
}

bool DuplicateRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.parent().isValid()) {
        const bool last = isLastFile(index);
        switch (partAt(option.rect, last, event->pos())) {
            case Part::reveal:
                QToolTip::showText(event->globalPos(), kRevealHelp, view);
                return true;
            case Part::preview:
                QToolTip::showText(event->globalPos(), kPreviewHelp, view);
                return true;
            // Covers the check box as well as the rest of the row. Without a file it drops out of
            // the switch to the default help below.
            default: {
                // The whole path, for a path elided in the row, and what the
                // mark of a file with several names means.
                const auto* rows = qobject_cast<const DuplicateGroupsModel*>(index.model());
                if (const FileNode* file = rows != nullptr ? rows->fileAt(index) : nullptr) {
                    QString help = DuplicatesModel::fileURL(*file).displayPath();
                    if (const std::int64_t others = rows->otherNames(*file); others > 0)
                        help += QLatin1Char('\n') + duplicates::otherNamesHelp(others);
                    QToolTip::showText(event->globalPos(), help, view);
                    return true;
                }
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---------------------------------------------------------------------------
// DuplicateGroupsView

DuplicateGroupsView::DuplicateGroupsView(DuplicatesModel* source, IconCache* icons, std::shared_ptr<const Clock> clock,
                                         Actions actions, QWidget* parent)
    : QTreeView(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("duplicateGroups"));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    // The tree's own expanding by mouse is off here and on the next line. Clicks have to go
    // through toggleExpanded, which records the state that reload later restores.
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(false);
    // The tree's selection is not used, as the ticks take its place. The current index still moves
    // and is what the focus frame and the keys follow.
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setAllColumnsShowFocus(true);
    verticalScrollBar()->setSingleStep(24);
    // The list's own padding above and below the cards (the rows carry the
    // spacing between cards and the padding at the sides).
    setViewportMargins(0, DuplicateRowDelegate::kListPadding - DuplicateRowDelegate::kCardSpacing, 0,
                       DuplicateRowDelegate::kListPadding);
    // The cards lie on the window's colour, as the rest of the screen does.
    viewport()->setAutoFillBackground(false);
    QPalette transparent = palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    setPalette(transparent);

    model_ = new DuplicateGroupsModel(source, this);
    // The view has to be the delegate's parent, since the delegate finds the viewport to repaint
    // through it.
    delegate_ = new DuplicateRowDelegate(icons, std::move(clock), this);
    setItemDelegate(delegate_);
    setModel(model_);

    connect(delegate_, &DuplicateRowDelegate::headerClicked, this, [this](const QModelIndex& index) {
        // Makes the clicked row current before acting, so the keyboard goes on from there.
        setCurrentIndex(index);
        if (const DuplicateGroup* group = model_->groupAt(index)) toggleExpanded(group->id);
    });
    connect(delegate_, &DuplicateRowDelegate::partClicked, this,
            [this](const QModelIndex& index, DuplicateRowDelegate::Part part) {
                setCurrentIndex(index);
                activate(index, part);
            });
    if (source != nullptr) {
        // Check boxes read the source while painting, so a plain repaint brings them up to date.
        // The overload without arguments has to be picked by hand because update has several.
        connect(source, &DuplicatesModel::selectedFileIDsChanged, viewport(), qOverload<>(&QWidget::update));
    }
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu* menu = makeContextMenu(indexAt(point), this);
        // Headers and the empty space below the cards have no menu.
        if (menu == nullptr) return;
        // popup() returns at once while the menu is still open, so the menu has to delete itself
        // when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(point));
    });
}

QMenu* DuplicateGroupsView::makeContextMenu(const QModelIndex& index, QWidget* parent) {
    const FileNode* file = model_->fileAt(index);
    if (file == nullptr) return nullptr;
    auto* menu = new QMenu(parent);
    // The URL carries the raw bytes, so a name that is not UTF-8 still names
    // the right file.
    const FileURL url = DuplicatesModel::fileURL(*file);
    // The action keeps its own URL instead of the file's pointer, because a reload may replace the
    // groups while the menu is open.
    QAction* copy = menu->addAction(tr("Copy Path"), menu, [this, url] {
        if (actions_.copyPath) actions_.copyPath(url);
    });
    // An action without a callback stays in the menu but cannot be chosen, so the menu has the
    // same entries everywhere.
    copy->setEnabled(static_cast<bool>(actions_.copyPath));
    QAction* reveal = menu->addAction(tr("Show in File Manager"), menu, [this, url] {
        if (actions_.reveal) actions_.reveal(url);
    });
    reveal->setEnabled(static_cast<bool>(actions_.reveal));
    giveMnemonics(*menu);
    return menu;
}

void DuplicateGroupsView::reload() {
    model_->reload();
    // The reset has just closed every group, so with no remembered ids there is nothing left to
    // do.
    if (expanded_.empty()) return;
    const DuplicateGroupList& groups = model_->groups();
    for (int row = 0; row < static_cast<int>(groups.size()); ++row) {
        // Groups are matched by id because their rows may have moved. Ids whose group is gone stay
        // in the set, so a group that comes back opens again.
        if (expanded_.count(groups[static_cast<std::size_t>(row)].id) != 0) expand(model_->index(row, 0));
    }
}

void DuplicateGroupsView::toggleExpanded(const std::string& groupID) {
    // insert reports whether the id was new, which tells both the old state and the new one. The
    // first call adds the id and expands; the second finds it there, erases it and collapses.
    const bool expanding = expanded_.insert(groupID).second;
    if (!expanding) expanded_.erase(groupID);
    const DuplicateGroupList& groups = model_->groups();
    for (int row = 0; row < static_cast<int>(groups.size()); ++row) {
        if (groups[static_cast<std::size_t>(row)].id != groupID) continue;
        const QModelIndex index = model_->index(row, 0);
        setExpanded(index, expanding);
        // The header's card changes its bottom with the state.
        update(index);
        break;
    }
}

void DuplicateGroupsView::activate(const QModelIndex& index, DuplicateRowDelegate::Part part) {
    const FileNode* file = model_->fileAt(index);
    // Headers are ignored here, as they have no parts to act on.
    if (file == nullptr) return;
    switch (part) {
        case DuplicateRowDelegate::Part::checkBox:
            // Each callback is optional, and calling an empty std::function would throw. The tick
            // is not changed here: the callback has to change the source, whose signal then
            // repaints the view.
            if (actions_.toggleSelection) actions_.toggleSelection(*file);
            break;
        case DuplicateRowDelegate::Part::reveal:
            if (actions_.reveal) actions_.reveal(DuplicatesModel::fileURL(*file));
            break;
        case DuplicateRowDelegate::Part::preview:
            if (actions_.preview) actions_.preview(DuplicatesModel::fileURL(*file));
            break;
        case DuplicateRowDelegate::Part::none:
            break;
    }
}

void DuplicateGroupsView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const bool isFile = current.parent().isValid();
        if (!isFile && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                        event->key() == Qt::Key_Space)) {
            if (const DuplicateGroup* group = model_->groupAt(current)) toggleExpanded(group->id);
            // Returns without the base class, so the tree does not give the same key a second
            // meaning. Return and Enter on a file row do go on to it.
            return;
        }
        if (isFile && event->key() == Qt::Key_Space) {
            activate(current, DuplicateRowDelegate::Part::checkBox);
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

}  // namespace tarnwick
