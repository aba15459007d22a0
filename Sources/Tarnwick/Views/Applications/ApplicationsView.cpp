/*
 * Paints the application rows and builds the screen around them, a list pane and a detail pane in
 * a splitter. User input goes to the model through its setters, and the widgets are then brought
 * up to date by the model's change signals, through the update methods and syncSelection. A choice
 * in the list thus travels from selectRow to the model and comes back as a new detail page and a
 * marked row. The flag syncing_ keeps that return trip from counting as a new choice. The rows
 * must exist before the list pane is made, and both panes before the first update calls.
 */
#include "Tarnwick/Views/Applications/ApplicationsView.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Tarnwick/Models/IconCache.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Applications/ApplicationDetailView.h"
#include "Tarnwick/Views/Applications/ApplicationListModel.h"
#include "Tarnwick/Views/Components/Badges.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/EmptyStateView.h"
#include "Tarnwick/Views/Components/MenuButton.h"
#include "Tarnwick/Views/Components/RelativeDateText.h"
#include "Tarnwick/Views/Components/SizeText.h"
#include "Tarnwick/Views/Components/Spinner.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "TarnwickCore/Reclaim/CleanupSafety.h"

namespace tarnwick {

namespace {

constexpr int kRowPadding = 4;
constexpr int kApplicationIconSize = 32;
constexpr int kSpacing = 10;
constexpr int kSideMargin = 8;

// The orders offered on Linux: no last use is recorded, so "Last used"
// would order nothing.
constexpr ApplicationSortOption kOfferedOrders[] = {ApplicationSortOption::size, ApplicationSortOption::name};

QPixmap genericApplicationIcon(int size) {
    return IconCache::themeIcon({QStringLiteral("application-x-executable"),
                                 QStringLiteral("application-x-executable"), false})
        .pixmap(size, size);
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows

ApplicationRowDelegate::ApplicationRowDelegate(IconCache* icons, std::shared_ptr<Clock> clock, QObject* parent)
    : QStyledItemDelegate(parent), icons_(icons), clock_(std::move(clock)) {}

// An application with version 2.1 and no last use gives just "2.1"; with neither value the text is
// empty and paint leaves the second line out.
QString ApplicationRowDelegate::detailText(const InstalledApp& app, Date now) {
    QStringList parts;
    if (app.version) parts << utf8Text(*app.version);
    if (app.lastOpened) parts << QStringLiteral("· ") + relativeDateText(app.lastOpened, now);
    return parts.join(QStringLiteral("  "));
}

// The height is the taller of the icon and the two text lines, plus padding. With a 17 pixel name
// line and a 14 pixel caption the text needs 17 + 2 + 14 = 33, which beats the icon's 32, so the
// row is 33 + 8 + 4 = 45 high. The index plays no part, which the list's uniform item sizes rely
// on.
QSize ApplicationRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const QFontMetrics name(style::font(style::TextStyle::body));
    const QFontMetrics caption(style::font(style::TextStyle::caption));
    const int text = name.height() + 2 + caption.height();
    return {200, std::max(kApplicationIconSize, text) + 2 * kRowPadding + 4};
}

void ApplicationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // Name, icon path and footprint are read from the row model directly, not through roles, so
    // with any other model, a proxy included, nothing is painted.
    const auto* rows = qobject_cast<const ApplicationListModel*>(index.model());
    const InstalledApp* app = rows != nullptr ? rows->appAt(index.row()) : nullptr;
    if (app == nullptr) return;
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption fills in the model's text; text and icon are emptied because the style is to
    // supply only the background and selection panel, and the rest is drawn by hand below.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : nullptr;
    if (style != nullptr) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QPalette& palette = option.palette;
    const QColor primary = selected ? palette.color(QPalette::HighlightedText) : style::primary(palette);
    const QColor secondary = selected ? palette.color(QPalette::HighlightedText) : style::secondary(palette);
    const QRect rect = option.rect.adjusted(kSideMargin, kRowPadding, -kSideMargin, -kRowPadding);

    // The icon: the bundle's own, else the generic one until it has arrived.
    const QRect iconRect(rect.left(), rect.center().y() - kApplicationIconSize / 2 + 1, kApplicationIconSize, kApplicationIconSize);
    // Painting never waits for an icon: it takes what the cache holds now and otherwise draws the
    // generic one and asks for the real one.
    QPixmap icon = icons_ != nullptr ? icons_->cachedApplicationIcon(app->iconPath, kApplicationIconSize) : QPixmap();
    if (icon.isNull()) {
        icon = genericApplicationIcon(kApplicationIconSize);
        const QString key = app->iconPath ? utf8Text(*app->iconPath) : QString();
        // Each icon path is asked for once per delegate, however often the row is repainted in the
        // meantime. Applications without an icon path share the empty key and so a single request.
        if (icons_ != nullptr && requested_.insert(key).second) {
            // The answer may come after the delegate has been destroyed, so the callback holds it
            // weakly. The const_cast is needed because paint is const while emitting the signal is
            // not.
            QPointer<const ApplicationRowDelegate> self(this);
            icons_->resolveApplicationIcon(app->iconPath, kApplicationIconSize, [self](const QPixmap&) {
                if (self) emit const_cast<ApplicationRowDelegate*>(self.data())->iconReady();
            });
        }
    }
    painter->drawPixmap(iconRect, icon);

    // The footprint, right-aligned.
    const QString sizeText = sizeTextString(rows->footprintAt(index.row()), SizeTextStyle::compact);
    const QFont sizeFont = sizeTextFont(SizeTextStyle::compact);
    const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(sizeText);
    // The footprint is measured first and keeps its full width; name and caption get what is left.
    // In a row 320 wide starting at 0, rect runs from 8 to 311 and the icon ends at 39, so text
    // starts at 39 + 1 + 10 = 50. A footprint 60 wide starts at 251, and text must end at 241.
    const QRect sizeRect(rect.right() - sizeWidth, rect.top(), sizeWidth, rect.height());
    painter->setFont(sizeFont);
    painter->setPen(secondary);
    painter->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter, sizeText);

    // The two lines between.
    const int textLeft = iconRect.right() + 1 + kSpacing;
    const int textRight = sizeRect.left() - kSpacing;
    const QFont nameFont = style::font(style::TextStyle::body);
    const QFont captionFont = style::font(style::TextStyle::caption);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics captionMetrics(captionFont);
    const int textHeight = nameMetrics.height() + 2 + captionMetrics.height();
    const int top = rect.center().y() - textHeight / 2 + 1;

    const bool isProtected = ProtectedApplications::isProtected(app->bundleIdentifier);
    const QSizeF badge = isProtected ? protectedBadgeSize() : QSizeF();
    // Room for the badge is set aside before the name is elided. With 191 pixels between the text
    // edges and a badge 52.3 wide, 53 + 6 = 59 are reserved and the name may use 132.
    const int badgeSpace = isProtected ? static_cast<int>(std::ceil(badge.width())) + 6 : 0;
    const int nameRoom = std::max(0, textRight - textLeft - badgeSpace);
    const QString name = nameMetrics.elidedText(utf8Text(app->name), Qt::ElideRight, nameRoom);
    painter->setFont(nameFont);
    painter->setPen(primary);
    const QRect nameRect(textLeft, top, nameRoom, nameMetrics.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
    if (isProtected) {
        // The badge follows the name as drawn, after eliding, so it sits right behind a short name
        // instead of at the far end of the reserved room.
        const qreal x = textLeft + nameMetrics.horizontalAdvance(name) + 6;
        paintProtectedBadge(*painter,
                            QRectF(QPointF(x, nameRect.center().y() - badge.height() / 2 + 0.5), badge), palette);
    }
    const QString detail = detailText(*app, clock_ ? clock_->now() : Date{});
    if (!detail.isEmpty()) {
        painter->setFont(captionFont);
        painter->setPen(secondary);
        painter->drawText(QRect(textLeft, top + nameMetrics.height() + 2, std::max(0, textRight - textLeft),
                                captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(detail, Qt::ElideRight, std::max(0, textRight - textLeft)));
    }
    painter->restore();
}

// ---------------------------------------------------------------------------
// The screen

ApplicationsView::ApplicationsView(AppContext& context, ApplicationsModel& model, ScanRoad& scanRoad, QWidget* parent)
    : QWidget(parent),
      context_(context),
      scanRoad_(scanRoad),
      model_(&model),
      rows_(new ApplicationListModel(model_, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setChildrenCollapsible(false);
    layout->addWidget(split_);

    // makeListPane reads model_, rows_ and context_, which the initialiser list has set by now.
    // rows_ is built from model_, so model_ has to stay declared before it.
    QWidget* listPane = makeListPane();
    listPane->setMinimumWidth(280);
    listPane->setMaximumWidth(420);
    split_->addWidget(listPane);

    detailStack_ = new QStackedWidget(split_);
    detailStack_->setMinimumWidth(420);
    empty_ = new EmptyStateView("app.dashed", QStringLiteral("Select an Application"),
                                QStringLiteral("Choose an app from the list to view its files, cache, and storage usage."));
    detail_ = new ApplicationDetailView(context_, model_, detailStack_);
    // The empty state keeps its own size, centred in the pane.
    auto* emptyPane = new QWidget(detailStack_);
    auto* emptyColumn = new QVBoxLayout(emptyPane);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(empty_);
    emptyColumn->addStretch(1);
    // This page must stay first in the stack: updateDetail shows it by index 0.
    detailStack_->addWidget(emptyPane);
    detailStack_->addWidget(detail_);
    split_->addWidget(detailStack_);
    // Extra window width goes to the detail pane; the list pane changes only when the user drags
    // the handle, within its 280 to 420 pixels.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({320, 900});

    // Qt calls slots in the order they were connected. rows_ connected to the model in its own
    // constructor, so on appsChanged it has already taken the new list when updateLoading counts
    // the rows.
    connect(model_, &ApplicationsModel::isLoadingAppsChanged, this, &ApplicationsView::updateLoading);
    connect(model_, &ApplicationsModel::appsChanged, this, &ApplicationsView::updateLoading);
    connect(rows_, &QAbstractItemModel::modelReset, this, &ApplicationsView::updateLoading);
    connect(model_, &ApplicationsModel::sortOptionChanged, this, &ApplicationsView::updateSort);
    connect(model_, &ApplicationsModel::selectedAppChanged, this, &ApplicationsView::updateDetail);
    connect(model_, &ApplicationsModel::selectedAppChanged, this, &ApplicationsView::syncSelection);
    // A reset drops the view's selection without a selection signal, so the mark has to be put
    // back here. The list was given its model in makeListPane, before this connection, so its own
    // reset is over by the time syncSelection runs.
    connect(rows_, &QAbstractItemModel::modelReset, this, &ApplicationsView::syncSelection);
    connect(model_, &ApplicationsModel::searchTextChanged, this, [this] {
        const QString text = utf8Text(model_->searchText());
        // While the user types, the field already holds this text; setting it again would move the
        // cursor to the end, so equal text is left alone.
        if (search_->text() != text) search_->setText(text);
    });
    connect(model_, &ApplicationsModel::showSystemAppsChanged, this,
            [this] { systemApps_->setChecked(model_->showSystemApps()); });

    // The signals report only later changes, so the state the model already has is shown once by
    // hand.
    updateLoading();
    updateSort();
    updateDetail();
    syncSelection();
}

ApplicationsView::~ApplicationsView() = default;

QWidget* ApplicationsView::makeListPane() {
    auto* pane = new QWidget(this);
    pane->setAutoFillBackground(true);
    pane->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* top = new QVBoxLayout;
    top->setContentsMargins(16, 16, 16, 16);
    top->setSpacing(10);
    QFont titleFont = style::font(style::TextStyle::title2);
    titleFont.setWeight(QFont::Bold);
    top->addWidget(new style::Label(QStringLiteral("Applications"), titleFont, style::Tone::primary, pane));

    search_ = new QLineEdit(pane);
    search_->setPlaceholderText(QStringLiteral("Search apps..."));
    search_->setClearButtonEnabled(true);
    search_->setText(utf8Text(model_->searchText()));
    // textEdited fires for the user's typing and not for setText, so text coming from the model is
    // not sent back to it.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setSearchText(text.toStdString()); });
    top->addWidget(search_);

    auto* controls = new QHBoxLayout;
    systemApps_ = new QCheckBox(QStringLiteral("Show system apps"), pane);
    systemApps_->setChecked(model_->showSystemApps());
    connect(systemApps_, &QCheckBox::toggled, this, [this](bool on) { model_->setShowSystemApps(on); });
    controls->addWidget(systemApps_);
    controls->addStretch(1);

    auto* menu = new QMenu(pane);
    menu->addSection(QStringLiteral("Sort by"));
    auto* group = new QActionGroup(menu);
    for (ApplicationSortOption option : kOfferedOrders) {
        QAction* action = menu->addAction(QString::fromUtf8(displayName(option).data(),
                                                            static_cast<qsizetype>(displayName(option).size())));
        action->setCheckable(true);
        // updateSort compares this number with the model's order to find the entry to check.
        action->setData(static_cast<int>(option));
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, option] { model_->setSortOption(option); });
    }
    sort_ = new MenuButton(menu, pane);
    sort_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    style::followPalette(sort_, [this] {
        sort_->setIcon(Symbols::icon("arrow.up.arrow.down", style::primary(sort_->palette())));
    });
    controls->addWidget(sort_);

    top->addLayout(controls);
    // The pane may be 280 pixels wide: the labelled button has a row of its
    // own, so that neither it nor the row above is cut.
    rescan_ = new QPushButton(QStringLiteral("Rescan applications"), pane);
    style::followPalette(rescan_, [this] {
        rescan_->setIcon(Symbols::icon("arrow.clockwise", style::primary(rescan_->palette())));
    });
    // Unlike showEvent, the button loads without asking shouldLoadOnAppearance, so a finished list
    // is measured again too.
    connect(rescan_, &QPushButton::clicked, this, [this] { model_->load(currentScan()); });
    auto* rescanRow = new QHBoxLayout;
    rescanRow->addWidget(rescan_);
    rescanRow->addStretch(1);
    top->addLayout(rescanRow);
    column->addLayout(top);
    column->addWidget(new Divider(pane));

    // The pages are the placeholder, the list and the nothing-found pane, in that order.
    // isShowingPlaceholder and updateLoading address the placeholder by index 0, so it has to be
    // added first.
    body_ = new QStackedWidget(pane);
    auto* placeholder = new QWidget(body_);
    auto* waiting = new QVBoxLayout(placeholder);
    waiting->setSpacing(12);
    waiting->addStretch(1);
    waiting->addWidget(new Spinner(20, placeholder), 0, Qt::AlignHCenter);
    auto* measuring = new style::Label(QStringLiteral("Measuring every app and its leftovers"),
                                       style::font(style::TextStyle::callout), style::Tone::secondary, placeholder);
    measuring->setAlignment(Qt::AlignCenter);
    measuring->setWordWrap(true);
    waiting->addWidget(measuring);
    waiting->addStretch(1);
    body_->addWidget(placeholder);

    list_ = new QListView(body_);
    list_->setObjectName(QStringLiteral("applicationsList"));
    list_->setModel(rows_);
    list_->setFrameShape(QFrame::NoFrame);
    // The pane's window colour reaches the list's edges.
    list_->viewport()->setBackgroundRole(QPalette::Window);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    auto* delegate = new ApplicationRowDelegate(context_.icons, context_.clock, list_);
    // The signal does not say whose icon arrived, so the whole viewport is repainted and each
    // visible row looks in the cache again.
    connect(delegate, &ApplicationRowDelegate::iconReady, list_->viewport(), qOverload<>(&QWidget::update));
    list_->setItemDelegate(delegate);
    // Clicking the row that is already current changes no current row, so the click is handled as
    // well. A click on another row reaches selectRow by both ways, with the same application.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    connect(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Changes made by syncSelection itself come from the model and must not be
                // reported back to it as the user's choice.
                if (syncing_) return;
                if (current.isValid()) selectRow(current.row());
                else syncSelection();
            });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Clearing the list's selection does not clear the model's: the row
        // shows as selected again.
        if (!syncing_ && !list_->selectionModel()->hasSelection()) syncSelection();
    });
    body_->addWidget(list_);
    // A word joiner after each "/" keeps every folder on one line in the
    // narrow pane ("~/" never ends a line).
    // The Desktop and Downloads folders are the user's, under whatever name
    // user-dirs.dirs gives them, so they are named as folders, not as paths.
    QString looked = QStringLiteral("Tarnwick lists AppImage files in ~/Applications, ~/.local/bin and your Desktop "
                                    "and Downloads folders, and Flatpak applications.");
    looked.replace(QLatin1Char('/'), QStringLiteral("/\u2060"));
    nothingFound_ = new EmptyStateView("app.dashed", QStringLiteral("No applications to remove were found."), looked);
    nothingFound_->setObjectName(QStringLiteral("applicationsNothingFound"));
    // The empty state keeps its own size, centred in the pane.
    auto* nothingPane = new QWidget(body_);
    auto* nothingColumn = new QVBoxLayout(nothingPane);
    nothingColumn->setContentsMargins(16, 0, 16, 0);
    nothingColumn->addStretch(1);
    // The layout makes nothingPane the parent of nothingFound_; updateLoading and
    // isShowingNothingFound find the stack page through that parent, so no further widget may be
    // put between them.
    nothingColumn->addWidget(nothingFound_);
    // Twice as much stretch lies below as above: of 300 spare pixels about 100 go above the text
    // and 200 below.
    nothingColumn->addStretch(2);
    body_->addWidget(nothingPane);
    column->addWidget(body_, 1);
    return pane;
}

// The result is passed on only from a complete scan; in any other state the load gets null. The
// shared pointer keeps the result alive for the caller even if the scan road moves on to another
// state.
std::shared_ptr<const ScanResult> ApplicationsView::currentScan() const {
    return scanRoad_.scanState().kind() == ScanState::Kind::complete ? scanRoad_.scanState().result() : nullptr;
}

void ApplicationsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A show event comes each time the tab is shown again, so the model decides whether a load is
    // due; otherwise every visit would start one.
    if (model_->shouldLoadOnAppearance()) model_->load(currentScan());
}

bool ApplicationsView::isShowingPlaceholder() const { return body_->currentIndex() == 0; }

std::string ApplicationsView::markedPath() const {
    // The list allows a single selected row, so the first entry is the only one. This reads the
    // mark in the list, which can be empty while the model still has a selected application.
    const QModelIndexList marked = list_->selectionModel()->selectedRows();
    if (marked.isEmpty()) return {};
    const InstalledApp* app = rows_->appAt(marked.front().row());
    return app != nullptr ? app->path : std::string();
}

bool ApplicationsView::isShowingNothingFound() const { return body_->currentWidget() == nothingFound_->parentWidget(); }

void ApplicationsView::updateLoading() {
    // Nothing found says so, with where it was looked for; a search that
    // matches nothing leaves the list empty and silent.
    const bool nothing = !model_->isLoadingApps() && utf8Text(model_->searchText()).trimmed().isEmpty() && rows_->rowCount() == 0;
    // The spinner covers only a load that has no applications yet. If 40 are already known when a
    // rescan starts, the list stays in view and only the rescan button is disabled. The
    // nothing-found page goes by the rows shown, not by all known applications, so it also appears
    // when the system-apps switch hides the only ones there are; a search of blanks counts as no
    // search.
    if (model_->isLoadingApps() && model_->apps().empty()) body_->setCurrentIndex(0);
    else body_->setCurrentWidget(nothing ? nothingFound_->parentWidget() : list_);
    rescan_->setEnabled(!model_->isLoadingApps());
}

void ApplicationsView::updateSort() {
    const std::string_view label = displayName(model_->sortOption());
    sort_->setText(QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())));
    for (QAction* action : sort_->menu()->actions()) {
        // The menu also holds the "Sort by" section entry, which is not checkable and carries no
        // order. setChecked does not emit triggered, so marking the entry does not set the model's
        // order again.
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == static_cast<int>(model_->sortOption()));
    }
}

void ApplicationsView::updateDetail() {
    if (const std::optional<InstalledApp>& app = model_->selectedApp()) {
        // The pane is filled before it is raised, so it never comes up with the previous
        // application.
        detail_->setApp(*app);
        detailStack_->setCurrentWidget(detail_);
    } else {
        detailStack_->setCurrentIndex(0);
    }
}

// A row outside the list is ignored. Neither the detail pane nor the mark is touched here; both
// follow when the model announces its new selection.
void ApplicationsView::selectRow(int row) {
    const InstalledApp* app = rows_->appAt(row);
    if (app == nullptr) return;
    // Copied first: selecting may take the list again.
    const InstalledApp chosen = *app;
    model_->select(chosen);
}

// Makes the list's mark follow the model's selection. The row is looked up by path because row
// numbers change with sorting and filtering: an application at row 3 by size may be at row 7 by
// name, and row 7 is then marked.
void ApplicationsView::syncSelection() {
    syncing_ = true;
    QItemSelectionModel* selection = list_->selectionModel();
    const std::optional<int> row =
        model_->selectedApp() ? rows_->rowOf(model_->selectedApp()->path) : std::optional<int>();
    if (row) {
        const QModelIndex index = rows_->index(*row);
        // Sets the current row and the selection together, so keyboard movement continues from the
        // marked row.
        selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        // Reached with no selection and also when the selected application is filtered out of the
        // list. In the second case the model keeps its selection and the detail pane stays, and
        // the mark returns once the row is listed again.
        selection->clear();
    }
    // Both selection handlers do nothing while the flag is set, so this method is not entered
    // again from its own changes and a plain bool is enough.
    syncing_ = false;
}

}  // namespace tarnwick
