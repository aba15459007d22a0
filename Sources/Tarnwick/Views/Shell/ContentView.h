// ContentView: the main window's content: the split view of the sidebar and
// the detail pane, where the update banner, the Full Disk Access banner, the
// model's message banner and the current tab's screen stack from top to
// bottom; the quick-search overlay over the whole window; the window's title
// and subtitle; and `installMainContent`, which puts all of it, with the
// toolbar, into the main window and wires the window-level reactions.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Views/Shell/WorkspacePages.h"

class QLabel;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace tarnwick {

class AppModel;
class DefaultsChanges;
class MainToolbar;
class MainWindow;
class UpdaterService;

// The model's message as its own row: an info symbol, the text verbatim in
// 11.5-pixel type (wrapped onto more lines when long, selectable, and whole in
// its help text), Rescan while the tree needs it, and a close
// button, on the info colour at 10 %, with a divider below. Hidden while the
// model has no banner. GUI thread.
class MessageBanner final : public QWidget {
    Q_OBJECT
  public:
    explicit MessageBanner(AppModel& model, QWidget* parent = nullptr);

    QLabel* textLabel() const { return text_; }
    QPushButton* rescanButton() const { return rescan_; }
    QToolButton* closeButton() const { return close_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Shows the model's banner text, and Rescan while the tree needs it.
    void sync();
    void applyIcons();

    AppModel& model_;
    QWidget* row_ = nullptr;
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* rescan_ = nullptr;
    QToolButton* close_ = nullptr;
};

// The quick-search overlay: a child of the main window that covers all of it
// (toolbar and menus included) while `NavigationModel::showQuickSearch` is true: a
// backdrop of black at 35 % whose click closes it, and the panel on top, made
// by the page table each time the overlay opens. GUI thread.
class QuickSearchLayer final : public QWidget {
    Q_OBJECT
  public:
    // Covers `parent` (following its size); `makePanel` makes the panel.
    QuickSearchLayer(AppContext& context, PageFactory makePanel, QWidget* parent);

    // The panel's greatest height.
    static constexpr int kQuickSearchMaximumHeight = 620;
    // Where the panel goes in an overlay of `size` W × H: min(W − 80, 700)
    // wide and min(H − 120, 620) high, centred across, H × 0.09 from the top.
    static QRect panelRect(QSize size);
    // The panel while the overlay is open; null otherwise.
    QWidget* panel() const { return panel_; }

    // The panel's drop shadow: black at 35 %, blurred over 32 pixels, 18
    // below the panel.
    static constexpr double kShadowOpacity = 0.35;
    static constexpr int kShadowBlur = 32;
    static constexpr int kShadowOffset = 18;
    // How far the blur reaches past the shadow's outline.
    static constexpr int kShadowReach = kShadowBlur * 3 / 2;
    // The shadow of a panel of `size`, its rounded outline filled and blurred,
    // kShadowReach wider on every side; the panel itself is left clear (it
    // is translucent), so the image is drawn at the panel's top left moved by
    // (−kShadowReach, kShadowOffset − kShadowReach).
    static QImage panelShadow(QSize size);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Opens or closes the overlay as the model asks.
    void sync();

    AppContext& context_;
    AppModel& model_;
    PageFactory makePanel_;
    QPointer<QWidget> panel_;
    // The shadow of the panel's present size, made again when it changes.
    QImage shadow_;
};

// The content of the main window. GUI thread.
class ContentView final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kSidebarMinimumWidth = 220;
    static constexpr int kSidebarIdealWidth = 250;
    static constexpr int kSidebarMaximumWidth = 320;

    struct Services {
        // The update service the update banner follows; null: no banner.
        std::shared_ptr<UpdaterService> updater;
        // The screens.
        WorkspacePages pages = WorkspacePages::standard();
    };

    // `context` (and its model) must outlive the view. Once the view has
    // painted, the pages of `services.pages.madeAhead` are made, one step
    // per turn of the GUI thread's event loop in which nothing else is
    // pending (`AheadPage`).
    ContentView(AppContext& context, Services services, QWidget* parent = nullptr);
    // Deletes the pages made ahead that never showed (they have no parent).
    ~ContentView() override;

    // The current tab's title.
    QString title() const;
    // "<focus's name> · <its size>", or empty without a focus.
    QString subtitle() const;
    // The title, then " — " and the subtitle when there is one.
    QString windowTitleText() const;

    QSplitter* splitter() const { return splitter_; }
    QWidget* sidebar() const { return sidebar_; }
    QWidget* fullDiskAccessBanner() const { return fdaBanner_; }
    // The Full Disk Access banner's "Open Settings" and close buttons.
    QPushButton* fullDiskAccessButton() const { return fdaButton_; }
    QToolButton* fullDiskAccessCloseButton() const { return fdaClose_; }
    MessageBanner* messageBanner() const { return messageBanner_; }
    // The update banner; null without an update service.
    QWidget* updateBanner() const { return updateBanner_; }
    // The page of `tab`, null before the tab was first shown.
    QWidget* page(WorkspaceTab tab) const { return pages_[caseIndex(tab)]; }
    // The page made ahead for `tab` while it has not shown yet; null before
    // it is made and once it shows (then `page` has it).
    QWidget* pageMadeAhead(WorkspaceTab tab) const { return ahead_[caseIndex(tab)]; }
    // Whether every step of `madeAhead` has run.
    bool isDoneMakingAhead() const { return aheadRow_ >= services_.pages.madeAhead.size(); }
    // The page shown now.
    QWidget* currentPage() const;

  signals:
    // The window title changed (`windowTitleText()`).
    void windowTitleChanged(const QString& title);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Runs the next step of `madeAhead` (a page made, or painted ahead);
    // stops listening for idle turns after the last.
    void makeAheadStep();
    void showTab();
    void updateTitle();
    void updateFullDiskAccessBanner();

    AppContext& context_;
    AppModel& model_;
    Services services_;
    QSplitter* splitter_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* updateBanner_ = nullptr;
    QWidget* fdaBanner_ = nullptr;
    QPushButton* fdaButton_ = nullptr;
    QToolButton* fdaClose_ = nullptr;
    MessageBanner* messageBanner_ = nullptr;
    QStackedWidget* workspace_ = nullptr;
    std::array<QWidget*, kWorkspaceTabCount> pages_{};
    // Pages made ahead that have not shown yet; owned here, parentless.
    std::array<QWidget*, kWorkspaceTabCount> ahead_{};
    // The next step of `madeAhead`: its row, and 0 to make the page or
    // 1 + the index of a paint step.
    std::size_t aheadRow_ = 0;
    std::size_t aheadStep_ = 0;
    bool aheadStarted_ = false;
    bool aheadQueued_ = false;
    QMetaObject::Connection idleTurns_;
    QString windowTitle_;
};

// What `installMainContent` made.
struct MainContent {
    ContentView* content = nullptr;
    MainToolbar* toolbar = nullptr;
    QuickSearchLayer* quickSearch = nullptr;
};

// Fills `window`: the content view in its content slot, the toolbar, the
// quick-search overlay; keeps the window title in step. (The settings
// changes and the window's showing reach the model through the session's
// `connectSession`, App/AppStartup.h.) `context`, its model and its commands
// (required) must outlive the window. GUI thread.
MainContent installMainContent(MainWindow& window, AppContext& context, ContentView::Services services);

}  // namespace tarnwick
