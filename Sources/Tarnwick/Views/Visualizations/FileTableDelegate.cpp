#include "Tarnwick/Views/Visualizations/FileTableDelegate.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/MiniBar.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/NodeColor.h"
#include "Tarnwick/Views/Visualizations/NodeContextMenu.h"
#include "Tarnwick/Views/Visualizations/NodeRows.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

namespace {

constexpr double kTableIconSize = 15;
// The parts of an item the style draws besides its panel; the cells draw
// their own.
constexpr QStyleOptionViewItem::ViewItemFeatures kItemContent =
    QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasCheckIndicator;
// Rows kept at most: a few screens' worth; past it they all go (a long
// scroll through a large folder), and the rows on screen are made again.
constexpr std::size_t kMostKeptRows = 4096;
// Rows whose texts stay laid out, with their bar's outlines, at most (one to
// three kilobytes a text: a few megabytes in all); past it they go and the
// rows on screen make theirs again.
constexpr std::size_t kMostLaidOutRows = 512;

}  // namespace

FileTableDelegate::FileTableDelegate(FileTableModel& rows, const VisualizationParts& parts, IconCache* icons,
                                     FileIconRequests* requests, QObject* parent)
    : QStyledItemDelegate(parent),
      rows_(rows),
      parts_(parts),
      icons_(icons),
      requests_(requests) {
    forgetRows();
    // Any change of the rows or of what they show lets the kept rows go.
    const auto forget = [this] { forgetRows(); };
    connect(&rows_, &QAbstractItemModel::modelReset, this, forget);
    connect(&rows_, &QAbstractItemModel::layoutChanged, this, forget);
    connect(&rows_, &QAbstractItemModel::dataChanged, this, forget);
}

FileTableDelegate::~FileTableDelegate() = default;

void FileTableDelegate::forgetRows() {
    kept_.clear();
    laidOut_.clear();
    nameFont_ = style::font(12);
    sizeFont_ = sizeTextFont(SizeTextStyle::regular);
    numberFont_ = style::monospacedFont(10);
    textFont_ = style::font(11);
    nameMetrics_.reset();
    textMetrics_.reset();
}

FileTableDelegate::KeptRow& FileTableDelegate::keptRow(const TableRowItem& row) const {
    const auto found = kept_.find(row.node.get());
    if (found != kept_.end()) return found->second;
    if (kept_.size() >= kMostKeptRows) {
        kept_.clear();
        laidOut_.clear();
    }
    KeptRow& kept = kept_[row.node.get()];
    kept.size = sizeTextString(row.bytes, SizeTextStyle::regular);
    kept.percent = utf8Text(ByteFormatter::percent(row.fraction, 1));
    kept.items = row.node->isDirectory() ? QString::number(row.items) : QStringLiteral("—");
    kept.name.full = utf8Text(rows_.nameText(row));
    kept.kind.full = utf8Text(row.kind);
    kept.barColor = NodeColor::categoryColor(*row.node);
    return kept;
}

void FileTableDelegate::holdLaidOut(KeptRow& kept, const TableRowItem& row) const {
    if (kept.hasLines) return;
    if (laidOut_.size() >= kMostLaidOutRows) {
        for (const FileNode* node : laidOut_) {
            if (const auto found = kept_.find(node); found != kept_.end()) {
                for (LaidOutLine& line : found->second.lines) line.clear();
                found->second.bar = MiniBarShapes();
                found->second.hasLines = false;
            }
        }
        laidOut_.clear();
    }
    kept.hasLines = true;
    laidOut_.push_back(row.node.get());
}

LaidOutLine& FileTableDelegate::line(KeptRow& kept, const TableRowItem& row, int column) const {
    static_assert(std::tuple_size_v<decltype(KeptRow::lines)> == FileTableModel::columnCount_);
    holdLaidOut(kept, row);
    return kept.lines[static_cast<std::size_t>(column)];
}

const QString& FileTableDelegate::modifiedText(KeptRow& kept, const TableRowItem& row) const {
    // The text is relative to now: it is made again once now is in another
    // second (the relative texts count whole seconds at the finest).
    const Date second = std::chrono::floor<std::chrono::seconds>(parts_.clock->now());
    if (!kept.hasModifiedText || kept.modifiedAt != second) {
        const QString text = relativeDateText(row.modified, parts_.clock->now());
        if (!kept.hasModifiedText || text != kept.modified.full) {
            kept.modified.full = text;
            kept.modified.width = -1;
            kept.modified.fullAdvance = -1;
        }
        kept.modifiedAt = second;
        kept.hasModifiedText = true;
    }
    return kept.modified.full;
}

const QString& FileTableDelegate::cut(CutText& text, qreal width, Qt::TextElideMode mode,
                                      const QFontMetricsF& metrics) const {
    if (text.width != width) {
        // The metrics measure the whole text before cutting it and answer a
        // text that fits unchanged: a text measured once is not shaped again
        // for every width it fits in. (They compare in 64ths of a pixel and
        // take a length variant's separator apart: other widths and such
        // texts go to them.)
        if (text.fullAdvance < 0) text.fullAdvance = metrics.horizontalAdvance(text.full);
        const qreal units = width * 64;
        if (units == std::floor(units) && text.fullAdvance <= width && !text.full.contains(QChar(0x9c))) {
            text.shown = text.full;
        } else {
            text.shown = metrics.elidedText(text.full, mode, width);
        }
        text.shownAdvance = -1;
        text.width = width;
    }
    return text.shown;
}

const QPixmap& FileTableDelegate::icon(KeptRow& kept, const TableRowItem& row) const {
    // A placeholder is looked at again only after a late icon arrived.
    if (kept.iconResolved || (!kept.icon.isNull() && kept.iconGeneration == iconGeneration_)) return kept.icon;
    const FileURL url = nodeURL(*row.node);
    kept.icon = fileIconChoice(url, kTableIconSize, nullptr, *icons_);
    kept.iconResolved = !icons_->cachedIcon(url, kTableIconSize).isNull();
    kept.iconGeneration = iconGeneration_;
    if (!kept.iconResolved && requests_ != nullptr) requests_->request(url, kTableIconSize);
    return kept.icon;
}

void FileTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Selection background from the style, then our own content. The
    // background needs none of the cell's data: `initStyleOption` would
    // ask the model for every role, making each cell's text twice.
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    if ((option.state & QStyle::State_HasFocus) == 0 && (option.features & kItemContent) == 0 &&
        option.text.isEmpty() && option.icon.isNull()) {
        // What the item element draws for a cell without text, icon, check
        // or focus: its panel (the selection), without copying the option.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    } else {
        QStyleOptionViewItem background = option;
        background.index = index;
        background.features &= ~(QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration);
        background.text.clear();
        background.icon = QIcon();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    }

    const TableRowItem& row = rows_.rows()[static_cast<std::size_t>(index.row())];
    KeptRow& kept = keptRow(row);
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QPalette& palette = option.palette;
    const QColor primary = selected ? palette.color(QPalette::HighlightedText) : style::primary(palette);
    const QColor secondary = selected ? palette.color(QPalette::HighlightedText) : style::secondary(palette);
    const QRectF cell = QRectF(option.rect).adjusted(6, 0, -6, 0);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (index.column()) {
        case FileTableModel::name: paintName(*painter, cell, row, kept, primary); break;
        case FileTableModel::size:
            painter->setPen(primary);
            painter->setFont(sizeFont_);
            line(kept, row, index.column()).draw(*painter, cell, Qt::AlignRight | Qt::AlignVCenter, kept.size);
            break;
        case FileTableModel::percent:
        case FileTableModel::items:
            painter->setPen(secondary);
            painter->setFont(numberFont_);
            line(kept, row, index.column())
                .draw(*painter, cell, Qt::AlignRight | Qt::AlignVCenter,
                      index.column() == FileTableModel::percent ? kept.percent : kept.items);
            break;
        case FileTableModel::bar: {
            const QRectF track(cell.left(), cell.center().y() - 2.5, cell.width(), 5);
            holdLaidOut(kept, row);
            paintMiniBar(*painter, track, row.fraction, kept.barColor, palette, &kept.bar);
            break;
        }
        default: {
            painter->setPen(secondary);
            painter->setFont(textFont_);
            if (!textMetrics_) textMetrics_.emplace(painter->font());
            if (index.column() == FileTableModel::modified) modifiedText(kept, row);
            CutText& text = index.column() == FileTableModel::modified ? kept.modified : kept.kind;
            line(kept, row, index.column())
                .draw(*painter, cell, Qt::AlignLeft | Qt::AlignVCenter,
                      cut(text, cell.width(), Qt::ElideRight, *textMetrics_));
            break;
        }
    }
    painter->restore();
}

void FileTableDelegate::paintName(QPainter& painter, const QRectF& cell, const TableRowItem& row, KeptRow& kept,
                                  const QColor& color) const {
    qreal x = cell.left();
    if (icons_ != nullptr) {
        const QRectF place(x, cell.top(), kTableIconSize, cell.height());
        if (row.namedFiles) {
            // The entry is no file of its own: the symbol of files held by
            // several names, in the row's text colour.
            const QPaintDevice* device = painter.device();
            paintFileIcon(painter, place,
                          Symbols::pixmap(kNamedFilesSymbol, static_cast<int>(kTableIconSize), color,
                                          device != nullptr ? device->devicePixelRatioF() : 1.0),
                          kTableIconSize);
        } else {
            paintFileIcon(painter, place, icon(kept, row), kTableIconSize);
        }
        x += kTableIconSize + 6;
    }
    // The flag, only while a filter is enabled and matches.
    const bool flagged =
        !parts_.navigation.enabledFilters().empty() && parts_.navigation.highlightIndex().isHighlighted(row.node);
    const qreal flagWidth = flagged ? 8 + 6 : 0;
    if (flagged != kept.nameFlagged) {
        kept.name.width = -1;
        kept.nameFlagged = flagged;
    }
    painter.setFont(nameFont_);
    painter.setPen(color);
    if (!nameMetrics_) nameMetrics_.emplace(painter.font());
    const QString& name = cut(kept.name, std::max(0.0, cell.right() - x - flagWidth), Qt::ElideMiddle, *nameMetrics_);
    line(kept, row, FileTableModel::name)
        .draw(painter, QRectF(x, cell.top(), cell.right() - x, cell.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
    if (flagged) {
        if (kept.name.shownAdvance < 0) kept.name.shownAdvance = nameMetrics_->horizontalAdvance(name);
        const qreal flagX = x + kept.name.shownAdvance + 6;
        const QPixmap flag = Symbols::pixmap("flag.fill", 8, Theme::highlight(), painter.device()->devicePixelRatioF());
        painter.drawPixmap(QPointF(flagX, cell.center().y() - 4), flag);
    }
}

}  // namespace tarnwick
