/*
 * Shows a search panel whose state lives in a `QuickSearchModel`: text, filters, results and
 * selection are written there and read back when it signals. Typing, chips and example buttons
 * change the model; its signals then refresh the chips, the page on show, the count and the list,
 * whose rows and painter read the same model directly. An event filter on the field and the list
 * turns keys and pointer events into selection, opening and hovering. Since the list reads the
 * model while painting, the model is made before the widgets and the list is destroyed before the
 * model.
 */
#include "Tarnwick/Views/QuickSearch/QuickSearchOverlay.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <utility>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Chip.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/FileIconView.h"
#include "Tarnwick/Views/Components/KeyboardHint.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Spinner.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/SymbolView.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/QuickSearch/ChipFlow.h"
#include "TarnwickCore/Scan/FileNode.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

namespace {

constexpr int kResultRowHeight = 40;   // 6 + 28 + 6

// The symbol of a scope's chip; none for `everywhere`, which has no chip (no
// scope chosen searches everywhere).
std::string_view scopeChipSymbol(SearchScope scope) {
    switch (scope) {
        case SearchScope::home:
            return "house";
        case SearchScope::desktop:
            return "menubar.dock.rectangle";
        case SearchScope::downloads:
            return "arrow.down.circle";
        case SearchScope::documents:
            return "doc";
        case SearchScope::pictures:
            return "photo.on.rectangle";
        case SearchScope::everywhere:
            return {};
    }
    // Reached only by a value that is none of the enumerators. It gets no chip either, as
    // makeChipsArea() skips a scope whose symbol is empty.
    return {};
}
// The gap is part of each list row: sizeHint() answers 40 + 2 = 42, and paint() takes 1 off the
// top and 1 off the bottom again.
constexpr int kRowGap = 2;
constexpr int kResultIconSize = 28;
constexpr qreal kPanelRadius = 14;

// Lets the panel's own background show through `widget` (its base colour
// made transparent; every other colour still follows the palette).
void seeThrough(QWidget* widget) {
    // Works on a copy, then sets it back. A scroll area and its viewport are two widgets with a
    // background each, so callers pass both.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Window, Qt::transparent);
    widget->setPalette(palette);
    widget->setAutoFillBackground(false);
}

}  // namespace

// ---------------------------------------------------------------------------
// The rows of the result list

class QuickSearchRows final : public QAbstractListModel {
  public:
    // Keeps no rows of its own: count and contents are read from `model` at each call. So `model`
    // must outlive this object, and reset() has to run whenever the results change, or the view
    // goes on with the old row count.
    explicit QuickSearchRows(QuickSearchModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {}

    // The list is flat, so a valid parent, that is a row, has no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(model_.results().size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // An index that points past the present results gets an empty value instead of reading
        // beyond the vector.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const QuickSearchResult& result = model_.results()[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole) return utf8Text(utf8OneLine(result.name));
        if (role == Qt::ToolTipRole) return utf8Text(result.id);
        return {};
    }
    void reset() {
        // Nothing changes between the two calls, as the rows live in the model. The pair makes the
        // view drop its indexes and layout and ask for the count again.
        beginResetModel();
        endResetModel();
    }
    // Does no range check: `row` must be at least 0 and below rowCount().
    const QuickSearchResult& result(int row) const { return model_.results()[static_cast<std::size_t>(row)]; }

  private:
    QuickSearchModel& model_;
};

// Paints one result: icon, name with the "in scan" badge, the parent folder,
// the modification date and the size, on the selection tint.
class QuickSearchRowDelegate final : public QStyledItemDelegate {
  public:
    // `icons` and `requests` may be null, and paint() then draws a symbol or asks for no icon.
    // `clock` is dereferenced for every row painted and must be set.
    QuickSearchRowDelegate(QuickSearchRows& rows, QuickSearchModel& model, IconCache* icons,
                           FileIconRequests* requests, std::shared_ptr<Clock> clock, QObject* parent)
        : QStyledItemDelegate(parent),
          rows_(rows),
          model_(model),
          icons_(icons),
          requests_(requests),
          clock_(std::move(clock)) {}

    // The height is the same for each row, which the list relies on through
    // setUniformItemSizes(true).
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {0, kResultRowHeight + kRowGap};
    }

    // Lays the row out from both ends: the icon from the left, the size and then the date from the
    // right. The name and the folder share whatever width is left between them, so a longer date
    // shortens the name.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QuickSearchResult& result = rows_.result(index.row());
        const QPalette& palette = option.palette;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // For an item 42 tall starting at 0, `row` runs from 1 to 41 and `content` from 7 to 35,
        // which is exactly the 28 of the icon. A change to one of these insets has to go with
        // kResultRowHeight.
        const QRectF row = QRectF(option.rect).adjusted(8, kRowGap / 2.0, -8, -kRowGap / 2.0);
        // The selection is read from the search model, not from `option.state`: the list runs with
        // NoSelection and knows of none. That is why a change of the selected index has to repaint
        // the viewport by hand.
        if (index.row() == model_.selectedIndex()) {
            QColor tint = Theme::accentStart();
            tint.setAlphaF(0.16);
            QPainterPath shape;
            shape.addRoundedRect(row, 6, 6);
            painter->fillPath(shape, tint);
        }
        const QRectF content = row.adjusted(8, 6, -8, -6);

        // Icon.
        const QRectF iconRect(content.left(), content.center().y() - kResultIconSize / 2.0, kResultIconSize, kResultIconSize);
        // Whatever image can be chosen now is drawn at once, and the file's icon is requested
        // after it. When the request signals `iconResolved`, makeResultsArea() has the viewport
        // repainted and this code runs again.
        if (icons_ != nullptr) {
            const QPixmap image = fileIconChoice(result.url, kResultIconSize, nullptr, *icons_);
            paintFileIcon(*painter, iconRect, image, kResultIconSize);
            if (requests_ != nullptr) requests_->request(result.url, kResultIconSize);
        } else {
            painter->drawPixmap(iconRect.toRect(),
                                Symbols::pixmap(result.isDirectory ? "folder" : "doc", kResultIconSize,
                                                style::secondary(palette), painter->device()->devicePixelRatioF()));
        }

        // Size column, then the date, from the trailing edge.
        const QFont caption = style::font(style::TextStyle::caption);
        painter->setFont(caption);
        painter->setPen(style::secondary(palette));
        const QRectF sizeRect(content.right() - 64, content.top(), 64, content.height());
        paintSizeText(*painter, sizeRect, result.size, SizeTextStyle::compact, Qt::AlignRight | Qt::AlignVCenter);
        // Set again because paintSizeText() was handed the painter and may leave another font,
        // while the date's width just below is measured with this one.
        painter->setFont(caption);
        const QString date = relativeDateText(result.modified, clock_->now());
        const int dateWidth = QFontMetrics(caption).horizontalAdvance(date);
        // With `content` ending at 500, the size column takes 436 to 500. A date 60 wide then
        // takes 366 to 426, and the text to its left ends at 358.
        const QRectF dateRect(sizeRect.left() - 10 - dateWidth, content.top(), dateWidth, content.height());
        painter->drawText(dateRect, Qt::AlignRight | Qt::AlignVCenter, date);

        // Name (with the badge) over the parent folder.
        const qreal textLeft = iconRect.right() + 10;
        const qreal textRight = dateRect.left() - 8;
        const QFont nameFont = style::font(13, QFont::Medium);
        const QFontMetrics nameMetrics(nameFont);
        const QFont pathFont = style::monospacedFont(11);
        const QFontMetrics pathMetrics(pathFont);
        // The two lines and the 2 pixels between them are centred as one block, whatever heights
        // the two fonts have.
        const qreal blockHeight = nameMetrics.height() + 2 + pathMetrics.height();
        const qreal top = content.center().y() - blockHeight / 2;

        const QFont badgeFont = style::font(9, QFont::DemiBold);
        const QFontMetrics badgeMetrics(badgeFont);
        const QString badge = QStringLiteral("in scan");
        // Zero means no badge. Otherwise the 10 is padding, 5 on each side of the centred text.
        const qreal badgeWidth = result.scanNode ? badgeMetrics.horizontalAdvance(badge) + 10 : 0;
        // With 200 pixels between the icon and the date and a badge 44 wide, the name gets 200 -
        // 50 = 150. The lower bound of 0 keeps a very narrow panel from giving a negative width.
        const qreal nameSpace = std::max<qreal>(0, textRight - textLeft - (badgeWidth > 0 ? badgeWidth + 6 : 0));
        const QString name = nameMetrics.elidedText(utf8Text(result.name), Qt::ElideMiddle,
                                                    static_cast<int>(nameSpace));
        painter->setFont(nameFont);
        painter->setPen(style::primary(palette));
        const QRectF nameRect(textLeft, top, nameSpace, nameMetrics.height());
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        if (result.scanNode) {
            // Measured on the shortened name, so the badge follows the text actually drawn and
            // does not stand at the far end of the name's space.
            const qreal left = textLeft + nameMetrics.horizontalAdvance(name) + 6;
            const QRectF capsule(left, nameRect.center().y() - (badgeMetrics.height() + 2) / 2.0, badgeWidth,
                                 badgeMetrics.height() + 2);
            QColor fill = Theme::accentStart();
            fill.setAlphaF(0.18);
            painter->setPen(Qt::NoPen);
            painter->setBrush(fill);
            painter->drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
            painter->setFont(badgeFont);
            // The accent is dark; on a dark palette its lighter tint keeps the text readable.
            const bool dark = style::primary(palette).lightnessF() > 0.5;
            painter->setPen(dark ? Theme::accentStart().lighter(190) : Theme::accentStart());
            painter->drawText(capsule, Qt::AlignCenter, badge);
        }
        // The result's id is its path, so the folder line is made from it without touching the
        // disk.
        const QString folder = utf8Text(PathUtil::parentPath(result.id));
        painter->setFont(pathFont);
        painter->setPen(style::secondary(palette));
        painter->drawText(QRectF(textLeft, top + nameMetrics.height() + 2, textRight - textLeft, pathMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          pathMetrics.elidedText(folder, Qt::ElideMiddle, static_cast<int>(textRight - textLeft)));
        painter->restore();
    }

  private:
    QuickSearchRows& rows_;
    QuickSearchModel& model_;
    IconCache* icons_;
    FileIconRequests* requests_;
    std::shared_ptr<Clock> clock_;
};

// ---------------------------------------------------------------------------
// The hover bar

namespace {

// The results area's pages. Its height is whatever the other regions leave:
// the wrapped text of the empty state must not ask the panel for more.
class ResultsPages final : public QStackedWidget {
  public:
    using QStackedWidget::QStackedWidget;
    bool hasHeightForWidth() const override { return false; }
    QSize minimumSizeHint() const override { return {0, 0}; }
};

class HoverBar final : public QWidget {
  public:
    explicit HoverBar(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The outline is one pixel wide and centred on the path. The half-pixel inset keeps it
        // wholly inside the widget, where it would otherwise be cut at the edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        // The list under the bar is see-through; the bar takes the window's
        // colours.
        const QPalette& colours = window()->palette();
        painter.fillPath(shape, colours.color(QPalette::Window));
        painter.setPen(style::quaternary(colours));
        painter.drawPath(shape);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// QuickSearchOverlay

QuickSearchOverlay::QuickSearchOverlay(AppContext& context, NavigationModel& navigation,
                                       ScanRoad& scanRoad, QWidget* parent)
    : QuickSearchOverlay(context, navigation, scanRoad, QuickSearchModel::Services{}, parent) {}

// The order matters: the services are completed, the model is made from them, then come the
// widgets that read the model, then the connections whose handlers use those widgets. The two
// refreshes at the end show the starting state, for which no signal has been sent.
QuickSearchOverlay::QuickSearchOverlay(AppContext& context, NavigationModel& navigation,
                                       ScanRoad& scanRoad, QuickSearchModel::Services services,
                                       QWidget* parent)
    : QWidget(parent), context_(context), navigation_(navigation), scanRoad_(scanRoad) {
    setObjectName(QStringLiteral("QuickSearchPanel"));
    setAttribute(Qt::WA_StyledBackground, false);
    // What the caller supplies wins; only a missing clock or removed-nodes source is filled in
    // from the context.
    if (!services.clock) services.clock = context.clock;
    CleanupQueue* cleanup = context.model ? &context.model->cleanup() : nullptr;
    if (!services.removedNodes && cleanup) {
        // The lambda holds a bare pointer and is moved into the model, so the cleanup queue has to
        // outlive the model's use of it.
        services.removedNodes = [cleanup] { return cleanup->removedNodesSnapshot(); };
    }
    model_ = std::make_unique<QuickSearchModel>(scanRoad_.scanRoot(), std::move(services));
    // What moves to the Trash leaves the scan hits at once.
    if (cleanup) {
        connect(cleanup, &CleanupQueue::removedNodesChanged, this,
                [this, cleanup] { model_->dropRemoved(cleanup->removedNodes()); });
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Every region but the results keeps its own height; the results take
    // the rest.
    QWidget* searchRow = makeSearchRow();
    QWidget* chipsArea = makeChipsArea();
    // The braces keep this order from top to bottom. All four regions get a Fixed height here, so
    // the chips area's own policy must be set after the loop or it would be overwritten.
    for (QWidget* region : {searchRow, static_cast<QWidget*>(new Divider(this)), chipsArea,
                            static_cast<QWidget*>(new Divider(this))}) {
        region->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        column->addWidget(region);
    }
    // The chips take the height of their lines at the panel's width (a row
    // that needs two lines has them), no more.
    chipsArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    // The only region with a stretch factor, so spare height goes to the results.
    column->addWidget(makeResultsArea(), 1);
    column->addWidget(new Divider(this));
    QWidget* footer = makeFooter();
    footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(footer);

    // The layer focuses the panel; the field takes the keys.
    setFocusProxy(field_);

    // The rows are reset first, because placing the hover bar asks the list for the row count and
    // a row's rectangle, and both must be those of the new results. If the hovered row is now past
    // the end, the bar hides.
    connect(model_.get(), &QuickSearchModel::resultsChanged, this, [this] {
        rows_->reset();
        refreshResults();
        placeHoverBar();
    });
    connect(model_.get(), &QuickSearchModel::isSearchingChanged, this, &QuickSearchOverlay::refreshResults);
    // The list holds no selection of its own, so nothing repaints by itself when the model's index
    // changes. The whole viewport is updated, which clears the old tint as well as drawing the new
    // one.
    connect(model_.get(), &QuickSearchModel::selectedIndexChanged, this, [this] {
        list_->viewport()->update();
        scrollToSelection();
    });
    // The four signals can share a loop because their member pointers have one type; a signal with
    // other parameters would need a connection of its own.
    for (auto signal : {&QuickSearchModel::selectedKindsChanged, &QuickSearchModel::selectedScopeChanged,
                        &QuickSearchModel::selectedSizeFilterChanged, &QuickSearchModel::selectedSinceChanged}) {
        connect(model_.get(), signal, this, &QuickSearchOverlay::refreshChips);
    }
    connect(model_.get(), &QuickSearchModel::textChanged, this, &QuickSearchOverlay::refreshResults);
    // The model got the scan root as it was at construction; this hands it the current one at each
    // change of the scan state.
    connect(&scanRoad_, &ScanRoad::scanStateChanged, this,
            [this] { model_->updateScanRoot(scanRoad_.scanRoot()); });
    refreshChips();
    refreshResults();
}

QuickSearchOverlay::~QuickSearchOverlay() {
    // Cancelling comes first, while every widget still exists, since a signal sent by it would run
    // refreshResults(). After the disconnect the model no longer calls into this object.
    model_->cancelSearch();
    model_->disconnect(this);
    // The list's rows and painter read the model, which goes before the
    // children would.
    // Neither may a list in the middle of its destruction reach the key and
    // pointer filter.
    scroll_->stop();
    field_->removeEventFilter(this);
    list_->removeEventFilter(this);
    list_->viewport()->removeEventFilter(this);
    // Both pointers are cleared before the delete, so an event that arrives during it finds
    // `list_` null in eventFilter() and is passed on. The row model, the delegate, the icon
    // requests and the hover bar are children below the list and go with it.
    QWidget* results = std::exchange(results_, nullptr);
    list_ = nullptr;
    delete results;
}

// May be null, so each caller tests it before use.
FileActions* QuickSearchOverlay::actions() const {
    return context_.fileActions.get();
}

QWidget* QuickSearchOverlay::makeSearchRow() {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(16, 16, 16, 16);
    line->setSpacing(10);
    line->addWidget(new SymbolView("magnifyingglass", 18, style::Tone::secondary, row));
    field_ = new QLineEdit(row);
    field_->setObjectName(QStringLiteral("QuickSearchField"));
    field_->setFrame(false);
    field_->setClearButtonEnabled(false);
    field_->setPlaceholderText(QStringLiteral("Search files and folders…"));
    field_->setFont(style::font(18));
    {
        QPalette palette = field_->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        field_->setPalette(palette);
    }
    // Arrows, Return, Escape and the Ctrl keys reach handleKeyPress() through this filter before
    // the field sees them; everything else is left to the field as ordinary typing.
    field_->installEventFilter(this);
    line->addWidget(field_, 1);
    spinner_ = new Spinner(16, row);
    spinner_->setVisible(false);
    line->addWidget(spinner_);
    // Return is taken by the key filter alone: `returnPressed` stays
    // unconnected, or one press would open the item twice.
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& value) {
        const std::string typed = value.toStdString();
        // Escape and the example buttons set the model's text first and the field's second. The
        // field's signal then finds both equal and stops here, so those paths schedule their
        // search once, by themselves.
        if (typed == model_->text()) return;
        model_->setText(typed);
        model_->scheduleSearch(true);
    });
    return row;
}

QWidget* QuickSearchOverlay::makeChipsArea() {
    auto* area = new QWidget(this);
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    // Each row's title stands in a column of its own to the left of its
    // chips, and the chips run onto a second line rather than past the
    // panel's edge: every chip shows whole, and the four rows leave the
    // results room for five rows on a laptop screen.
    const QFont titleFont = style::font(style::TextStyle::caption);
    // The widest of the four titles sets the width of every label, so the chips of all rows start
    // at the same x. The strings must match the ones given to addRow(): a longer title missing
    // here would not fit its label.
    int titleWidth = 0;
    for (const char* title : {"Type", "Where", "Size", "When"}) {
        titleWidth = std::max(titleWidth, QFontMetrics(titleFont).horizontalAdvance(QString::fromLatin1(title)));
    }
    const auto addRow = [&](const QString& title, const std::function<void(ChipFlow*, QWidget*)>& fill) {
        auto* block = new QWidget(area);
        auto* row = new QHBoxLayout(block);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto* label = new style::Label(title, titleFont, style::Tone::secondary, block);
        label->setFixedWidth(titleWidth);
        row->addWidget(label, 0, Qt::AlignTop);
        auto* content = new QWidget(block);
        auto* chips = new ChipFlow(content, 6);
        fill(chips, content);
        // The title faces the middle of the first line of chips.
        if (chips->count() > 0) label->setFixedHeight(chips->itemAt(0)->sizeHint().height());
        row->addWidget(content, 1);
        column->addWidget(block);
    };
    // Each chip is stored with a question that tells whether it is on. A click only changes the
    // model; the model's signal then runs refreshChips(), which asks every chip's question again.
    // So a chip that goes off because another was chosen is updated the same way as the clicked
    // one.
    const auto addChip = [this](ChipFlow* line, QWidget* owner, const QString& title, std::string_view symbol,
                                std::function<void()> action, std::function<bool()> selected) {
        auto* chip = new Chip(title, symbol, false, std::move(action), owner);
        line->addWidget(chip);
        chips_.emplace_back(chip, std::move(selected));
    };

    // This outer lambda runs inside addRow() and may capture by reference. The two inner ones live
    // as long as the chip, so they take `kind` by value.
    addRow(QStringLiteral("Type"), [&](ChipFlow* line, QWidget* owner) {
        // Kinds are a set and several chips may be lit at once. The three rows below compare with
        // a single selected value, so at most one chip is lit in each.
        for (SearchKind kind : kAllSearchKinds) {
            addChip(
                line, owner, utf8Text(title(kind)), symbolName(kind),
                [this, kind] { model_->toggleKind(kind); },
                [this, kind] { return model_->selectedKinds().contains(kind); });
        }
    });
    addRow(QStringLiteral("Where"), [&](ChipFlow* line, QWidget* owner) {
        for (SearchScope scope : kAllSearchScopes) {
            const std::string_view symbol = scopeChipSymbol(scope);
            // Leaves out `everywhere`, which is what applies when no scope is chosen.
            if (symbol.empty()) continue;
            addChip(
                line, owner, utf8Text(title(scope)), symbol,
                [this, scope] { model_->toggleScope(scope); },
                [this, scope] { return model_->selectedScope() == scope; });
        }
    });
    addRow(QStringLiteral("Size"), [&](ChipFlow* line, QWidget* owner) {
        for (QuickSearchModel::SizeFilter filter : QuickSearchModel::kSizeFilters) {
            addChip(
                line, owner, utf8Text(QuickSearchModel::title(filter)), "arrow.up.right.circle",
                [this, filter] { model_->toggleSizeFilter(filter); },
                [this, filter] { return model_->selectedSizeFilter() == filter; });
        }
    });
    addRow(QStringLiteral("When"), [&](ChipFlow* line, QWidget* owner) {
        for (SearchSince since : kAllSearchSinces) {
            addChip(
                line, owner, utf8Text(title(since)), "calendar",
                [this, since] { model_->toggleSince(since); },
                [this, since] { return model_->selectedSince() == since; });
        }
    });

    auto* examples = new QWidget(area);
    auto* stack = new QVBoxLayout(examples);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new style::Label(QStringLiteral("Smart filters · combine any of them"),
                                      style::font(style::TextStyle::caption2), style::Tone::tertiary, examples));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    for (const char* example : {"video downloads >100mb", "pdf desktop", "screenshot today"}) {
        auto* button = new QPushButton(literalText(QString::fromUtf8(example)), examples);
        // The font comes before the minimum height, which is taken from the size hint and so
        // depends on it.
        button->setFont(style::font(11));
        // A click leaves the keyboard with the search field, so arrows and Return work on the
        // results straight away.
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(button->sizeHint().height());
        // `example` is captured as a bare pointer, which holds because it points to a string
        // literal.
        connect(button, &QPushButton::clicked, this, [this, example] {
            // The model comes before the field: in the other order the field's handler would see
            // new text and schedule a search of its own.
            model_->setText(example);
            field_->setText(QString::fromUtf8(example));
            model_->scheduleSearch(false);
        });
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    stack->addLayout(buttons);
    column->addWidget(examples);
    return area;
}

// Adds the pages in the order start, searching, no results, list. refreshResults() casts a
// ResultsState straight to a page number, so a page added, dropped or moved here needs the same
// change in that enumeration.
QWidget* QuickSearchOverlay::makeResultsArea() {
    results_ = new ResultsPages(this);
    // The results take what the other regions leave, however little that is;
    // the empty state's own height must not squeeze the chips.
    results_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    auto* start = new QWidget(results_);
    auto* startColumn = new QVBoxLayout(start);
    startColumn->addStretch(1);
    auto* startSymbol = new SymbolView("sparkle.magnifyingglass", 28, style::Tone::tertiary, start);
    startColumn->addWidget(startSymbol, 0, Qt::AlignHCenter);
    startColumn->addSpacing(6);
    auto* startText = new style::Label(QStringLiteral("Search files and folders across your computer"),
                                       style::font(style::TextStyle::callout), style::Tone::secondary, start);
    startText->setAlignment(Qt::AlignCenter);
    startColumn->addWidget(startText);
    startColumn->addStretch(1);
    results_->addWidget(start);

    auto* searching = new QWidget(results_);
    auto* searchingColumn = new QVBoxLayout(searching);
    searchingColumn->addStretch(1);
    searchingColumn->addWidget(new Spinner(16, searching), 0, Qt::AlignHCenter);
    searchingColumn->addSpacing(10);
    auto* searchingText =
        new style::Label(QStringLiteral("Searching…"), style::font(12), style::Tone::secondary, searching);
    searchingText->setAlignment(Qt::AlignCenter);
    searchingColumn->addWidget(searchingText);
    searchingColumn->addStretch(1);
    results_->addWidget(searching);

    // The empty state is taller than the results area of a small panel: it
    // scrolls there rather than being squeezed into itself.
    auto* none = new QScrollArea(results_);
    none->setFrameShape(QFrame::NoFrame);
    none->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    none->setWidgetResizable(true);
    none->setAlignment(Qt::AlignCenter);
    seeThrough(none);
    seeThrough(none->viewport());
    auto* emptyState = new EmptyStateView("questionmark.folder", QStringLiteral("No Results"),
                                          QStringLiteral("Try a different keyword or search scope"), {}, none);
    emptyState->setAutoFillBackground(false);
    none->setWidget(emptyState);
    results_->addWidget(none);

    list_ = new QListView(results_);
    list_->setObjectName(QStringLiteral("QuickSearchResults"));
    list_->setFrameShape(QFrame::NoFrame);
    // The search model holds the one selection, and the delegate paints it. With no selection and
    // no focus in the list, the two cannot disagree and the keys stay with the field.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    // Lets the list measure one row and use that height for all; it would misplace rows if the
    // delegate's heights ever differed.
    list_->setUniformItemSizes(true);
    // Makes the scroll bar count in pixels instead of rows. scrollToSelection() adds pixel offsets
    // to the bar's value and depends on this.
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events come only while a button is held, and no row would be hovered
    // by the bare pointer.
    list_->setMouseTracking(true);
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    seeThrough(list_);
    seeThrough(list_->viewport());
    // A view owns neither its model nor its delegate. Giving both `list_` as parent is what frees
    // them, and it ties their end to the list's, which the destructor brings before the model's.
    rows_ = new QuickSearchRows(*model_, list_);
    list_->setModel(rows_);
    FileIconRequests* requests = nullptr;
    // Without an icon cache `requests` stays null and the delegate falls back to the folder and
    // document symbols.
    if (context_.icons != nullptr) {
        requests = new FileIconRequests(*context_.icons, list_);
        connect(requests, &FileIconRequests::iconResolved, list_->viewport(), [this] { list_->viewport()->update(); });
    }
    list_->setItemDelegate(new QuickSearchRowDelegate(*rows_, *model_, context_.icons, requests,
                                                      model_ ? context_.clock : nullptr, list_));
    // Pointer events go to the viewport and key events to the list itself, so the filter is needed
    // on both.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    results_->addWidget(list_);
    // A stack normally asks for the height of its tallest page, even one not on show. Ignored on
    // every page, together with the lifted layout constraint and the zero minimum below, lets the
    // area shrink to what is left.
    for (int page = 0; page < results_->count(); ++page) {
        results_->widget(page)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    }
    results_->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    results_->setMinimumSize(0, 0);

    // A child of the panel, not of the list, so it would outlive the list; the destructor has to
    // stop it before the list goes, as each step moves the list's scroll bar.
    scroll_ = new QVariantAnimation(this);
    scroll_->setDuration(150);
    scroll_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { list_->verticalScrollBar()->setValue(value.toInt()); });
    // The bar belongs to a row, not to a place on screen, so it is put back over its row each time
    // the list scrolls.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &QuickSearchOverlay::placeHoverBar);

    // The hover bar lies over the row under the pointer.
    hoverBar_ = new HoverBar(list_->viewport());
    hoverBar_->setObjectName(QStringLiteral("QuickSearchHoverBar"));
    auto* bar = new QHBoxLayout(hoverBar_);
    bar->setContentsMargins(8, 4, 8, 4);
    bar->setSpacing(4);
    const auto addButton = [&](std::string_view symbol, const QString& tip, std::function<void()> action) {
        auto* button = new QToolButton(hoverBar_);
        button->setAutoRaise(true);
        button->setToolTip(tip);
        // The icon is tinted with a palette colour and is therefore made in a callback that can
        // run again. `symbol` is only a view captured by that callback, so pass literals, whose
        // text outlives the button.
        style::followPalette(button, [button, symbol] {
            button->setIcon(Symbols::icon(symbol, style::secondary(button->palette())));
        });
        button->setIconSize(QSize(14, 14));
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, this, std::move(action));
        bar->addWidget(button);
        return button;
    };
    // Looks the row up at the moment of the click and copies the result, so the action does not
    // hold a reference into results that may be replaced. A row that no longer exists gives
    // nothing and the click does nothing.
    const auto hovered = [this]() -> std::optional<QuickSearchResult> {
        if (hoveredRow_ < 0 || hoveredRow_ >= static_cast<int>(model_->results().size())) return std::nullopt;
        return model_->results()[static_cast<std::size_t>(hoveredRow_)];
    };
    showInTarnwickButton_ = addButton("square.grid.2x2", QStringLiteral("Show in Tarnwick"), [this, hovered] {
        if (auto result = hovered()) showInTarnwick(*result);
    });
    // Unlike openSelected(), the bar's Open does not close the panel, so several results can be
    // opened one after another. Show in File Manager and Preview leave it open too.
    addButton("arrow.up.forward.app", QStringLiteral("Open"), [this, hovered] {
        if (auto result = hovered(); result && actions() != nullptr) actions()->open(result->url);
    });
    addButton("folder", QStringLiteral("Show in File Manager"), [this, hovered] {
        if (auto result = hovered(); result && actions() != nullptr) actions()->revealInFileManager({result->url});
    });
    addButton("eye", QStringLiteral("Preview"), [this, hovered] {
        if (auto result = hovered(); result && actions() != nullptr) actions()->preview({result->url});
    });
    // Stays hidden until placeHoverBar() has a row to put it on.
    hoverBar_->hide();
    return results_;
}

QWidget* QuickSearchOverlay::makeFooter() {
    auto* footer = new QWidget(this);
    auto* line = new QHBoxLayout(footer);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(12);
    // Plain text with no link to the key handling: a key changed in handleKeyPress() and
    // isPanelKey() needs its hint changed here.
    for (const char* hint : {"↩ Open", "Ctrl+↩ File Manager", "Ctrl+Y Preview", "esc Close"}) {
        line->addWidget(new KeyboardHint(QString::fromUtf8(hint), footer));
    }
    line->addStretch(1);
    countLabel_ = new style::Label(resultCountText(0), style::font(style::TextStyle::caption), style::Tone::secondary,
                                   footer);
    countLabel_->setObjectName(QStringLiteral("QuickSearchCount"));
    line->addWidget(countLabel_);
    return footer;
}

QToolButton* QuickSearchOverlay::hoverButton(const QString& toolTip) const {
    for (QToolButton* button : hoverBar_->findChildren<QToolButton*>()) {
        // isHidden() asks about the button itself, while isVisible() would also be false whenever
        // the bar is hidden. The scan button is thus passed over for a row that is not in the
        // scan, even with the bar on show.
        if (button->toolTip() == toolTip && !button->isHidden()) return button;
    }
    return nullptr;
}

// --- State --------------------------------------------------------------------------

QString QuickSearchOverlay::resultCountText(std::size_t count) {
    if (count == 1) return QStringLiteral("1 result");
    return QStringLiteral("%1 results").arg(count);
}

QuickSearchOverlay::ResultsState QuickSearchOverlay::resultsState() const {
    // Tested before the results, so clearing the text and all filters brings back the start page
    // even if old results are still held.
    if (!model_->hasActiveFilters() && model_->buildQuery().isEmpty()) return ResultsState::start;
    // The searching page is for a search with nothing to show yet. While a new search runs over
    // old results the list stays up, and only the spinner in the search row tells of it.
    if (model_->results().empty()) return model_->isSearching() ? ResultsState::searching : ResultsState::noResults;
    return ResultsState::list;
}

void QuickSearchOverlay::refreshChips() {
    for (auto& [chip, selected] : chips_) chip->setSelected(selected());
}

void QuickSearchOverlay::refreshResults() {
    spinner_->setVisible(model_->isSearching());
    results_->setCurrentIndex(static_cast<int>(resultsState()));
    countLabel_->setText(resultCountText(model_->results().size()));
}

// Answers a copy, so it stays usable after the caller closes the panel or the results change.
std::optional<QuickSearchResult> QuickSearchOverlay::selectedResult() const {
    const int index = model_->selectedIndex();
    if (index < 0 || index >= static_cast<int>(model_->results().size())) return std::nullopt;
    return model_->results()[static_cast<std::size_t>(index)];
}

void QuickSearchOverlay::moveSelection(int step) {
    const int count = static_cast<int>(model_->results().size());
    // Needed before the clamp, whose upper bound would be -1, below its lower one, and that is
    // undefined for std::clamp.
    if (count == 0) return;
    // The selection stops at the ends and does not wrap: among 5 results, Down on row 4 asks for 5
    // and gets 4. From -1, no selection, either arrow lands on row 0.
    model_->setSelectedIndex(std::clamp(model_->selectedIndex() + step, 0, count - 1));
}

void QuickSearchOverlay::scrollToSelection() {
    const int index = model_->selectedIndex();
    if (index < 0 || index >= rows_->rowCount()) return;
    const QRect rect = list_->visualRect(rows_->index(index));
    QScrollBar* bar = list_->verticalScrollBar();
    // visualRect() is relative to the viewport, so adding the bar's value gives the place in the
    // whole list, and taking off half the viewport centres the row. Row 10, 42 tall, has its
    // centre at 440; in a viewport of 300 scrolled to 0 the target is 290. The clamp keeps the
    // first and last rows from asking for space beyond the ends.
    const int target = std::clamp(bar->value() + rect.center().y() - list_->viewport()->height() / 2, bar->minimum(),
                                  bar->maximum());
    // Stopped before the test below: with the row already centred, an earlier scroll still running
    // would otherwise carry the list away from it. A new one starts from wherever the old one had
    // got to.
    scroll_->stop();
    if (target == bar->value()) return;
    scroll_->setStartValue(bar->value());
    scroll_->setEndValue(target);
    scroll_->start();
}

void QuickSearchOverlay::openSelected() {
    const std::optional<QuickSearchResult> result = selectedResult();
    if (!result) return;
    // The panel closes even when there are no file actions to open with; only a missing selection
    // keeps it open.
    if (actions() != nullptr) actions()->open(result->url);
    close();
}

void QuickSearchOverlay::revealSelected() {
    const std::optional<QuickSearchResult> result = selectedResult();
    // Leaves the panel open, so the next result can be looked at too.
    if (result && actions() != nullptr) actions()->revealInFileManager({result->url});
}

void QuickSearchOverlay::showInTarnwick(const QuickSearchResult& result) {
    if (!result.scanNode) return;
    const NodeRef root = scanRoad_.scanRoot();
    if (!root) return;
    NodeRef node;
    // A node belongs to the tree whose top it reaches by its parents. Only when that top is the
    // root on screen can the hit's own node be used; otherwise it is looked up again by path.
    const FileNode* top = result.scanNode.get();
    while (top->parent() != nullptr) top = top->parent();
    if (top == root.get()) {
        node = result.scanNode;
    } else if (const FileNode* found = root->node(result.id)) {
        // A hit from a tree that has since been replaced: the same path in
        // the tree on screen.
        node = NodeRef(root, found);
    }
    // The path may no longer exist in the present tree. The panel then stays open and nothing is
    // revealed.
    if (!node) return;
    navigation_.revealInApp(node);
    close();
}

void QuickSearchOverlay::close() {
    model_->cancelSearch();
    navigation_.setShowQuickSearch(false);
}

// --- Keys and the pointer -------------------------------------------------------------

bool QuickSearchOverlay::isPanelKey(const QKeyEvent* event) {
    // Has to name the keys that handleKeyPress() takes. A key handled there but missing here could
    // still be caught by a window shortcut before it arrives as a key press.
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        // Only with Ctrl: a plain y or c is text for the search field.
        case Qt::Key_Y:
        case Qt::Key_C:
            return control;
        default:
            return false;
    }
}

// True means the key is used up and the field never sees it; false lets it through as typing.
// Arrows and Return therefore always act on the results, whatever the cursor in the field is
// doing.
bool QuickSearchOverlay::handleKeyPress(QKeyEvent* event) {
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    switch (event->key()) {
        case Qt::Key_Up:
            moveSelection(-1);
            return true;
        case Qt::Key_Down:
            moveSelection(1);
            return true;
        case Qt::Key_Escape:
            // Escape works in two steps: with text it empties the field and searches again, and
            // only on an empty field does it close the panel. Chosen filters do not count as text
            // and are left as they are.
            if (model_->text().empty()) {
                close();
            } else {
                model_->setText("");
                field_->clear();
                model_->scheduleSearch(true);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (control) {
                revealSelected();
            } else {
                openSelected();
            }
            return true;
        default:
            break;
    }
    if (!control) return false;
    const QString letters = event->text().toLower();
    // With Ctrl held, a key's text may arrive as a control character, numbered by the letter's
    // place in the alphabet: Y is the 25th, 0x19, and C the 3rd, 0x03. Testing the text as well as
    // the key code catches layouts that report another code for the key.
    const bool isY = event->key() == Qt::Key_Y || letters == QStringLiteral("y") || letters == QChar(0x19);
    const bool isC = event->key() == Qt::Key_C || letters == QStringLiteral("c") || letters == QChar(0x03);
    if (isY) {
        if (auto result = selectedResult(); result && actions() != nullptr) actions()->preview({result->url});
        return true;
    }
    if (isC) {
        // Takes the path of the selected result. The key counts as used even with no result, so
        // the field's own copy does not run.
        if (auto result = selectedResult(); result && actions() != nullptr) actions()->copyPath({result->url});
        return true;
    }
    return false;
}

bool QuickSearchOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (list_ == nullptr) return QWidget::eventFilter(watched, event);
    if (watched == field_ || watched == list_) {
        if (event->type() == QEvent::ShortcutOverride) {
            // The window's menus hold shortcuts of their own (Ctrl+Y previews
            // the Explore selection); the panel's keys come first.
            auto* key = static_cast<QKeyEvent*>(event);
            if (isPanelKey(key)) {
                // Accepting this event tells Qt not to trigger a shortcut but to send the key as
                // an ordinary press, which then comes back through the branch below. Nothing may
                // be acted on here, or the key would work twice.
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            if (handleKeyPress(static_cast<QKeyEvent*>(event))) return true;
        }
    }
    if (watched == list_->viewport()) {
        switch (event->type()) {
            case QEvent::MouseMove: {
                const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
                // On the bar the hovered row is kept. Elsewhere a point below the last row gives
                // an invalid index, whose row is -1, and that hides the bar.
                if (!hoverBar_->geometry().contains(point)) hoverRow(list_->indexAt(point).row());
                break;
            }
            case QEvent::Leave:
                // Going from the list onto the bar must not end the hover, or the bar would vanish
                // before one of its buttons could be clicked.
                if (!hoverBar_->underMouse()) hoverRow(-1);
                break;
            case QEvent::MouseButtonPress: {
                const QModelIndex index = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                // A press off every row leaves the selection alone. The event is used up either
                // way, so the list view does no press handling of its own.
                if (index.isValid()) model_->setSelectedIndex(index.row());
                return true;
            }
            case QEvent::MouseButtonDblClick: {
                const QModelIndex index = list_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
                if (index.isValid()) {
                    // openSelected() acts on the model's selection, so the row under the pointer
                    // has to be made the selected one first.
                    model_->setSelectedIndex(index.row());
                    openSelected();
                }
                return true;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QuickSearchOverlay::hoverRow(int row) {
    hoveredRow_ = row;
    placeHoverBar();
}

void QuickSearchOverlay::placeHoverBar() {
    if (hoveredRow_ < 0 || hoveredRow_ >= rows_->rowCount()) {
        // Forgets the row as well as hiding the bar. Otherwise the bar would reappear, away from
        // the pointer, once later results were long enough to contain that row again.
        hoveredRow_ = -1;
        hoverBar_->hide();
        return;
    }
    // Comes before the size is taken: with the scan button hidden the bar is narrower, and its
    // left edge is worked out from its width.
    showInTarnwickButton_->setVisible(model_->results()[static_cast<std::size_t>(hoveredRow_)].scanNode != nullptr);
    hoverBar_->adjustSize();
    const QRect rect = list_->visualRect(rows_->index(hoveredRow_));
    const QSize size = hoverBar_->sizeHint();
    // The two 8s are the row and content insets of the delegate's paint(), so the bar ends where
    // the size column ends. With the row's right at 599 and a bar 120 wide, it starts at 463.
    hoverBar_->setGeometry(rect.right() - 8 - 8 - size.width(), rect.center().y() - size.height() / 2, size.width(),
                           size.height());
    hoverBar_->show();
    // Keeps the bar above any other child of the viewport.
    hoverBar_->raise();
}

// --- Painting and lifetime ------------------------------------------------------------

QColor QuickSearchOverlay::panelBackground(const QPalette& palette) { return style::material(palette); }

void QuickSearchOverlay::paintEvent(QPaintEvent*) {
    // The frame the layer gives is the panel: no backdrop, no offset.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPanelRadius, kPanelRadius);
    // The regular material: the window's colour at 85 %, over the backdrop.
    painter.fillPath(shape, panelBackground(palette()));
    // White at 8 %: 255 * 0.08 is 20.4, rounded to an alpha of 20.
    painter.setPen(QColor(255, 255, 255, qRound(255 * 0.08)));
    painter.drawPath(shape);
}

void QuickSearchOverlay::hideEvent(QHideEvent* event) {
    // Leaving the screen, however it happens, ends the search.
    model_->cancelSearch();
    QWidget::hideEvent(event);
}

}  // namespace tarnwick
