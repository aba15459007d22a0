/*
 * Builds the main window's toolbar and paints the field-like button that opens quick search.
 * Clicks go out to the navigation model, the size setting or the command actions, and the models'
 * change signals come back to the update methods, which set what the controls show. The
 * constructor makes the controls in their left-to-right order, then connects the signals, and
 * finally runs the updates once for the starting state. Symbol names travel as a property on each
 * icon button, so that the icons can be made again when the palette changes.
 */
#include "Tarnwick/Views/Shell/MainToolbar.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/MenuButton.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Shell/BreadcrumbBar.h"

namespace tarnwick {
namespace {

constexpr int kSymbolSize = 16;
constexpr int kToolbarControlHeight = 28;

const QString kSearchText = QStringLiteral("Search files and folders…");
constexpr int kSearchSymbolSize = 11;

// Measuring in sizeHint and drawing in paintEvent both use this font; a different one in either
// place would make the hinted width wrong for the text.
QFont searchFont() { return style::font(11); }

}  // namespace

// ---------------------------------------------------------------------------
// SearchFieldButton

SearchFieldButton::SearchFieldButton(QWidget* parent) : QAbstractButton(parent) {
    setText(kSearchText);
    setToolTip(QStringLiteral("Quick Search (Ctrl+F)"));
    setAccessibleName(QStringLiteral("Quick Search"));
    setCursor(Qt::IBeamCursor);
    // Tab reaches the button, but a click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kToolbarControlHeight);
    setMinimumWidth(140);
    setMaximumWidth(220);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A text 150 pixels wide gives 8 + 11 + 5 + 150 + 8 = 182. One of 100 gives 132, raised to 140,
// and one of 200 gives 232, cut to 220. The text width is rounded up, since losing a fraction of a
// pixel could elide the end.
QSize SearchFieldButton::sizeHint() const {
    // Wide enough for the whole placeholder text, within 140 to 220.
    const int content = 8 + kSearchSymbolSize + 5 +
                        static_cast<int>(std::ceil(QFontMetricsF(searchFont()).horizontalAdvance(kSearchText))) + 8;
    return {std::clamp(content, 140, 220), kToolbarControlHeight};
}
QSize SearchFieldButton::minimumSizeHint() const {
    return {140, kToolbarControlHeight};
}

void SearchFieldButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    // The tint is the palette's primary colour at low opacity, so it follows the palette; pressing
    // doubles it.
    painter.fillPath(background, withOpacity(style::primary(palette()), isDown() ? 0.12 : 0.06));
    // 8 pixels left and right, 4 above and below, 5 between the glass and the text.
    const QRect content = rect().adjusted(8, 4, -8, -4);
    const QPixmap glass =
        Symbols::pixmap("magnifyingglass", kSearchSymbolSize, style::secondary(palette()), devicePixelRatioF());
    // At the fixed height of 28 the content is 20 high from 4, so the glass starts at 4 + (20 -
    // 11) / 2 = 8.
    const int glassTop = content.top() + (content.height() - kSearchSymbolSize) / 2;
    painter.drawPixmap(QRect(content.left(), glassTop, kSearchSymbolSize, kSearchSymbolSize), glass);
    const QRect textRect = content.adjusted(kSearchSymbolSize + 5, 0, 0, 0);
    painter.setFont(searchFont());
    painter.setPen(style::secondary(palette()));
    // At the minimum width of 140 the text has 140 - 16 - 16 = 108 pixels, and a longer text ends
    // in an ellipsis.
    painter.drawText(textRect, Qt::AlignLeading | Qt::AlignVCenter,
                     QFontMetrics(searchFont()).elidedText(text(), Qt::ElideRight, textRect.width()));
}

// ---------------------------------------------------------------------------
// MainToolbar

MainToolbar::MainToolbar(NavigationModel& navigation, SettingsMirrors& mirrors, ScanRoad& scanRoad,
                         EnvironmentModel& environment, AppCommands& commands, QWidget* parent)
    : QToolBar(parent),
      navigation_(navigation),
      mirrors_(mirrors),
      scanRoad_(scanRoad),
      environment_(environment),
      commands_(&commands) {
    setObjectName(QStringLiteral("MainToolbar"));
    setWindowTitle(QStringLiteral("Toolbar"));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(kSymbolSize, kSymbolSize));
    // The toolbar is always there; its context menu would offer to hide it.
    setContextMenuPolicy(Qt::PreventContextMenu);

    back_ = squareButton("arrow.left", QStringLiteral("Back to parent folder"));
    bindToCommand(back_, commands_->action(CommandId::back));
    addWidget(back_);

    breadcrumb_ = new BreadcrumbBar(navigation_, environment_, this);
    addWidget(breadcrumb_);

    search_ = new SearchFieldButton(this);
    // Only the model's flag is set here; QuickSearchLayer listens to it and opens the overlay.
    connect(search_, &QAbstractButton::clicked, this, [this] { navigation_.setShowQuickSearch(true); });
    addWidget(search_);

    rescan_ = squareButton("arrow.clockwise", QStringLiteral("Rescan"));
    bindToCommand(rescan_, commands_->action(CommandId::rescan));
    addWidget(rescan_);

    vizPicker_ = new SegmentedControl(this);
    // The chosen segment's index is cast straight to VizMode and back, so the table must list the
    // modes in the order of their enumerator values.
    for (const CaseInfo<VizMode>& info : caseTable<VizMode>()) {
        vizPicker_->addSegment(utf8Text(info.title), info.symbolName, utf8Text(info.title));
    }
    vizPicker_->setAccessibleName(QStringLiteral("View"));
    // A repeated choice changes nothing: the setter ignores an equal mode.
    connect(vizPicker_, &SegmentedControl::segmentChosen, this,
            [this](int index) { navigation_.setVizMode(static_cast<VizMode>(index)); });
    // Visibility of a widget in a QToolBar is governed by the action addWidget returns, so that is
    // kept for updateVizPicker.
    vizPickerAction_ = addWidget(vizPicker_);

    sizeMenu_ = new QMenu(this);
    sizeMenu_->addSection(QStringLiteral("Size"));
    auto* sizeGroup = new QActionGroup(sizeMenu_);
    sizeGroup->setExclusive(true);
    for (const SizeModeTexts& entry : sizeModeTextTable()) {
        QAction* action = sizeMenu_->addAction(utf8Text(entry.toolbarEntry));
        action->setCheckable(true);
        // updateSizeMode reads this number back to find the entry to check.
        action->setData(static_cast<int>(entry.mode));
        sizeGroup->addAction(action);
        // Every choice, the current mode's too, goes to the setter, which
        // stores the setting and tells the Snapshots model.
        connect(action, &QAction::triggered, this, [this, mode = entry.mode] { mirrors_.setSizeMode(mode); });
    }
    sizeButton_ = menuButton("ruler", sizeMenu_);
    addWidget(sizeButton_);

    shareMenu_ = new QMenu(this);
    shareMenu_->addAction(commands_->action(CommandId::exportCSV));
    shareMenu_->addAction(commands_->action(CommandId::copySummary));
    // aboutToShow comes before the menu appears, so the refresh runs ahead of the user seeing the
    // two shared actions.
    connect(shareMenu_, &QMenu::aboutToShow, commands_, &AppCommands::refresh);
    shareButton_ = menuButton("square.and.arrow.up", shareMenu_);
    shareButton_->setToolTip(QStringLiteral("Share and export"));
    addWidget(shareButton_);

    inspector_ = squareButton("sidebar.right", QStringLiteral("Toggle inspector"));
    bindToCommand(inspector_, commands_->action(CommandId::toggleInspector));
    addWidget(inspector_);

    connect(&scanRoad_, &ScanRoad::scanStateChanged, this, &MainToolbar::updateVizPicker);
    connect(&navigation_, &NavigationModel::tabChanged, this, &MainToolbar::updateVizPicker);
    connect(&navigation_, &NavigationModel::vizModeChanged, this, &MainToolbar::updateVizPicker);
    connect(&mirrors_, &SettingsMirrors::sizeModeChanged, this, &MainToolbar::updateSizeMode);
    // applyIcons uses all five icon buttons, so this must stay after the last of them is made.
    style::followPalette(this, [this] { applyIcons(); });
    // The signals report later changes only; these calls set the starting state.
    updateVizPicker();
    updateSizeMode();
}

// The button gets no icon here, only the symbol's name for applyIcons. It has no text, so the help
// text also names it for accessibility.
QToolButton* MainToolbar::squareButton(const char* symbol, const QString& help) {
    auto* button = new QToolButton(this);
    button->setProperty("symbol", QString::fromLatin1(symbol));
    button->setAutoRaise(true);
    button->setFixedSize(kToolbarControlHeight, kToolbarControlHeight);
    button->setIconSize(QSize(kSymbolSize, kSymbolSize));
    button->setToolTip(help);
    button->setAccessibleName(help);
    return button;
}

// The tooltip is left to others: the constructor sets the share button's, updateSizeMode the size
// button's.
QToolButton* MainToolbar::menuButton(const char* symbol, QMenu* menu) {
    // Borderless, without the menu indicator arrow.
    auto* button = new MenuButton(menu, this);
    button->setProperty("symbol", QString::fromLatin1(symbol));
    button->setFixedSize(22, kToolbarControlHeight);
    button->setIconSize(QSize(kSymbolSize, kSymbolSize));
    return button;
}

void MainToolbar::applyIcons() {
    const QColor color = style::primary(palette());
    // A new icon button must join this list, or its symbol property is never turned into an icon.
    for (QToolButton* button : {back_, rescan_, sizeButton_, shareButton_, inspector_}) {
        button->setIcon(Symbols::icon(button->property("symbol").toString().toStdString(), color));
    }
}

void MainToolbar::bindToCommand(QToolButton* button, QAction* action) {
    // The button keeps its own symbol and help text; the rule and the work
    // are the command's.
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
    // The action's changed signal carries no state, so the enabled flag is read afresh each time.
    // The direct call below covers the state before the first change.
    auto follow = [button, action] { button->setEnabled(action->isEnabled()); };
    connect(action, &QAction::changed, button, follow);
    follow();
}

// Asks the action, not the widget, so the answer does not depend on the window being on screen.
bool MainToolbar::isVizPickerPresent() const { return vizPickerAction_->isVisible(); }

// The picker shows only on the explore tab with a scan root present. Its index is set even while
// hidden, so it is right when it reappears.
void MainToolbar::updateVizPicker() {
    vizPickerAction_->setVisible(navigation_.tab() == WorkspaceTab::explore && scanRoad_.scanRoot() != nullptr);
    vizPicker_->setCurrentIndex(static_cast<int>(navigation_.vizMode()));
}

void MainToolbar::updateSizeMode() {
    for (QAction* action : sizeMenu_->actions()) {
        // The section header is not checkable and is skipped. setChecked emits toggled but not
        // triggered, so this does not call setSizeMode again.
        if (action->isCheckable()) action->setChecked(action->data().toInt() == static_cast<int>(mirrors_.sizeMode()));
    }
    sizeButton_->setToolTip(utf8Text(sizeModeTexts(mirrors_.sizeMode()).toolbarHelp));
}

}  // namespace tarnwick
