// The main window's content: title and subtitle, the banners, the workspace
// pages and their screen models, the quick-search overlay, the settings sync
// and the work done on each showing.
#include "Tarnwick/Views/Shell/ContentView.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QLayout>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/FakeUpdaterService.h"
#include "AppSupport/QuietModel.h"
#include "TarnwickViewsTests/Components/LiveLook.h"
#include "TarnwickViewsTests/Shell/ShellFixture.h"
#include "Support/TempDir.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Models/DuplicatesModel.h"
#include "Tarnwick/Models/SnapshotsModel.h"
#include "Tarnwick/Models/SpaceSaversModel.h"
#include "Tarnwick/Models/SystemMonitorModel.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/UpdaterService.h"
#include "Tarnwick/Views/Components/Palettes.h"
#include "Tarnwick/Views/Shell/MainToolbar.h"
#include "Tarnwick/Views/SpaceSavers/SpaceSaversView.h"
#include "TarnwickCore/Store/AppSettings.h"

namespace tarnwick {
namespace {

using testing::ShellFixture;
using testing::nodeAt;
using testing::trashThroughModel;

// What a shown Space Savers page looks like and where its widgets stand in
// the window's keyboard order, once its refresh has landed.
struct SaversLook {
    QImage picture;
    // Every widget that takes focus, in the window's focus chain from the
    // window on: its class and object name, and whether it lies in the page.
    QStringList keyboardOrder;
};

class ContentViewTest : public ShellFixture {
  protected:
    // Shows Space Savers and answers its look once its refresh has landed.
    SaversLook showSavers();
};

TEST_F(ContentViewTest, TheTitleIsTheTabsTitle) {
    build();
    const std::pair<WorkspaceTab, const char*> cases[] = {
        {WorkspaceTab::spaceSavers, "Space Savers"}, {WorkspaceTab::duplicates, "Duplicates"},
        {WorkspaceTab::applications, "Applications"}, {WorkspaceTab::snapshots, "Snapshots"},
        {WorkspaceTab::monitor, "Monitor"},           {WorkspaceTab::explore, "Explore"},
    };
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Explore"));
    for (const auto& [tab, title] : cases) {
        model->navigation().setTab(tab);
        EXPECT_EQ(window->windowTitle(), QString::fromUtf8(title));
        EXPECT_EQ(content.content->subtitle(), QString());
    }
}

TEST_F(ContentViewTest, TheSubtitleNamesTheFocusWithItsSizeAndAZeroForARemovedFocus) {
    build();
    EXPECT_EQ(content.content->subtitle(), QString());
    showTree("/scans/Downloads", 1'230'000'000);
    EXPECT_EQ(content.content->subtitle(), QStringLiteral("Downloads · 1.2 GB"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Explore — Downloads · 1.2 GB"));

    model->navigation().drill(node("a"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Explore — a · 1.2 GB"));

    // Removed from the tree (moved to the Trash) yet still the focus.
    const NodeRef b = node("a/b");
    trashThroughModel(*model, b);
    model->navigation().setFocus(b);
    EXPECT_EQ(content.content->subtitle(), QStringLiteral("b · 0 bytes"));

    model->navigation().setTab(WorkspaceTab::monitor);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Monitor — b · 0 bytes"));
}

TEST_F(ContentViewTest, ASettingChangedElsewhereReachesTheSubtitle) {
    build();
    model->mirrors().setSizeMode(SizeMode::apparent);  // from the logical size
    showTree("/scans/Downloads", 500);
    ASSERT_EQ(content.content->subtitle(), QStringLiteral("Downloads · 510 bytes"));
    // Another writer of the same settings (the Settings window) switches the
    // size mode; the model hears of it only through the defaults signal.
    AppSettings(store, false).setSizeMode(SizeMode::allocated);
    EXPECT_EQ(model->mirrors().sizeMode(), SizeMode::apparent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->mirrors().sizeMode() == SizeMode::allocated; }, 5000));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Explore — Downloads · 9 KB"));
    AppSettings(store, false).setSizeMode(SizeMode::apparent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->mirrors().sizeMode() == SizeMode::apparent; }, 5000));
}

TEST_F(ContentViewTest, TheSubtitleFollowsTheSizeMode) {
    build();
    model->mirrors().setSizeMode(SizeMode::apparent);  // from the logical size
    showTree("/scans/Downloads", 500);
    EXPECT_EQ(content.content->subtitle(), QStringLiteral("Downloads · 510 bytes"));
    model->mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_EQ(content.content->subtitle(), QStringLiteral("Downloads · 9 KB"));
}

TEST_F(ContentViewTest, TheFullDiskAccessBannerShowsUntilAccessOrDismissal) {
    const std::pair<FullDiskAccessStatus, bool> cases[] = {
        {FullDiskAccessStatus::granted, false},
        {FullDiskAccessStatus::denied, true},
        {FullDiskAccessStatus::unknown, true},
    };
    for (const auto& [status, shown] : cases) {
        SCOPED_TRACE(static_cast<int>(status));
        build(status);
        EXPECT_EQ(content.content->fullDiskAccessBanner()->isVisibleTo(window.get()), shown);
    }

    int helpCalls = 0;
    FileActions::Services actionServices;
    actionServices.fullDiskAccessHelp = [&helpCalls] { ++helpCalls; };
    fileActions = std::make_shared<FileActions>(std::move(actionServices));
    build(FullDiskAccessStatus::denied);
    QWidget* banner = content.content->fullDiskAccessBanner();
    content.content->fullDiskAccessButton()->click();
    EXPECT_EQ(helpCalls, 1);
    EXPECT_TRUE(banner->isVisibleTo(window.get()));
    content.content->fullDiskAccessCloseButton()->click();
    EXPECT_TRUE(model->environment().fdaBannerDismissed());
    EXPECT_FALSE(banner->isVisibleTo(window.get()));
    // Still denied at the next check: it stays closed.
    model->environment().refreshFullDiskAccess();
    EXPECT_FALSE(banner->isVisibleTo(window.get()));
    fileActions = nullptr;

    // Granted later: it goes by itself, dismissed or not.
    build(FullDiskAccessStatus::unknown);
    ASSERT_TRUE(content.content->fullDiskAccessBanner()->isVisibleTo(window.get()));
    *probeAnswer = FullDiskAccessStatus::granted;
    model->environment().refreshFullDiskAccess();
    EXPECT_FALSE(content.content->fullDiskAccessBanner()->isVisibleTo(window.get()));
}

TEST_F(ContentViewTest, TheMessageBannerShowsTheTextVerbatimAndCloses) {
    build();
    MessageBanner* banner = content.content->messageBanner();
    EXPECT_FALSE(banner->isVisibleTo(window.get()));
    model->cleanup().setBanner(std::string("<b>not markup</b> & more"));
    EXPECT_TRUE(banner->isVisibleTo(window.get()));
    EXPECT_EQ(banner->textLabel()->text(), QStringLiteral("<b>not markup</b> & more"));
    EXPECT_EQ(banner->textLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(banner->rescanButton()->isVisibleTo(window.get()));
    banner->closeButton()->click();
    EXPECT_FALSE(model->cleanup().banner());
    EXPECT_FALSE(banner->isVisibleTo(window.get()));
}

// Long messages at the smallest window width: the label takes every line the
// wrapped text needs, the text stays whole (help text included), and a long
// name without a break never widens the window.
TEST_F(ContentViewTest, ALongBannerWrapsAndKeepsItsEnd) {
    build();
    window->resize(1000, 700);
    window->show();
    const std::string longName(180, 'n');
    const std::string cases[] = {
        "Exported to " + std::string(60, 'x') + " quarterly report of the whole team with every folder.csv.",
        "Could not trash " + longName + ".tmp: Operation not permitted",
        "Could not trash report draft number " + std::string(40, '7') +
            " of the yearly planning meeting.pdf: The file is open in another program and cannot be moved now",
    };
    MessageBanner* banner = content.content->messageBanner();
    QLabel* label = banner->textLabel();
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        model->cleanup().setBanner(text);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return label->isVisible() && label->height() >= label->heightForWidth(label->width());
            },
            5000));
        const QString expected = QString::fromStdString(text);
        EXPECT_EQ(label->text(), expected);
        EXPECT_EQ(label->toolTip(), expected);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // More than one line, all of them inside the label.
        const int lineHeight = QFontMetrics(label->font()).lineSpacing();
        EXPECT_GE(label->height(), 2 * lineHeight);
        EXPECT_LE(label->geometry().right(), banner->width());
        EXPECT_LE(window->minimumSizeHint().width(), 1000);
        EXPECT_EQ(window->width(), 1000);
    }
}

// The whole window, menus and toolbar included, shrinks to its minimum on a
// laptop screen and on a large screen at scale factor 2: nothing inside asks
// for more.
TEST_F(ContentViewTest, TheFilledWindowFitsSmallScreens) {
    build();
    showTree();
    model->cleanup().setBanner(std::string("Exported to a file with a rather long name of its own.csv."));
    for (const QRect& available : {QRect(0, 0, 1366, 740), QRect(0, 0, 800, 500)}) {
        SCOPED_TRACE(available.width());
        window->fitToScreen(available);
        window->show();
        const QSize minimum = window->minimumSize();
        EXPECT_LE(minimum.width(), 1000);
        EXPECT_LE(minimum.height(), 700);
        const QSize needed = window->minimumSizeHint();
        EXPECT_LE(needed.width(), minimum.width());
        EXPECT_LE(needed.height(), minimum.height());
        EXPECT_TRUE(available.contains(window->geometry()));
        window->resize(minimum);
        EXPECT_EQ(window->size(), minimum);
    }
}

TEST_F(ContentViewTest, RescanShowsWhileTheTreeNeedsItAndScansOnlyWithATarget) {
    build();
    MessageBanner* banner = content.content->messageBanner();
    // A tree shown without a scan: no target to rescan.
    showTree();
    model->trash(node("other.bin"));
    testing::runQueuedCalls();  // the Trash answers later
    ASSERT_TRUE(model->scanRoad().needsRescan());
    ASSERT_TRUE(banner->isVisibleTo(window.get()));
    ASSERT_TRUE(banner->rescanButton()->isVisibleTo(window.get()));
    banner->rescanButton()->click();
    EXPECT_EQ(model->scanRoad().scanState().kind(), ScanState::Kind::complete);
    EXPECT_FALSE(model->scanRoad().scanTarget());

    // With a scanned folder, Rescan scans it again.
    ::tarnwick::testing::TempDir folder;
    folder.write("junk.bin", std::string(100, 'x'));
    model->scanRoad().scan(ScanTarget::folder(folder.path()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }, 10000));
    EXPECT_FALSE(model->scanRoad().needsRescan());
    model->trash(nodeAt(model->scanRoad().scanRoot(), "junk.bin"));
    testing::runQueuedCalls();  // the Trash answers later
    ASSERT_TRUE(banner->rescanButton()->isVisibleTo(window.get()));
    banner->rescanButton()->click();
    EXPECT_EQ(model->scanRoad().scanState().kind(), ScanState::Kind::scanning);
    EXPECT_EQ(model->scanRoad().scanTarget(), ScanTarget::folder(folder.path()));
    EXPECT_FALSE(banner->rescanButton()->isVisibleTo(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->scanRoad().scanState().kind() == ScanState::Kind::complete; }, 10000));
}

TEST_F(ContentViewTest, PagesAreMadeOnFirstDisplayAndKeepTheirScreenModels) {
    build();
    ContentView* view = content.content;
    EXPECT_NE(view->page(WorkspaceTab::explore), nullptr);
    EXPECT_EQ(view->page(WorkspaceTab::duplicates), nullptr);
    EXPECT_EQ(model->screens().find<DuplicatesModel>(), nullptr);
    EXPECT_EQ(model->screens().find<ApplicationsModel>(), nullptr);
    EXPECT_EQ(model->screens().find<SystemMonitor>(), nullptr);

    using Getter = QObject* (*)(AppModel&);
    const std::pair<WorkspaceTab, Getter> cases[] = {
        {WorkspaceTab::duplicates, [](AppModel& m) -> QObject* { return m.screens().find<DuplicatesModel>(); }},
        {WorkspaceTab::applications, [](AppModel& m) -> QObject* { return m.screens().find<ApplicationsModel>(); }},
        {WorkspaceTab::monitor, [](AppModel& m) -> QObject* { return m.screens().find<SystemMonitor>(); }},
        {WorkspaceTab::spaceSavers, [](AppModel& m) -> QObject* { return m.screens().find<SpaceSaversModel>(); }},
        {WorkspaceTab::snapshots, [](AppModel& m) -> QObject* { return m.screens().find<SnapshotsModel>(); }},
    };
    for (const auto& [tab, screenModel] : cases) {
        SCOPED_TRACE(static_cast<int>(tab));
        model->navigation().setTab(tab);
        QObject* first = screenModel(*model);
        QWidget* page = view->page(tab);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(view->currentPage(), page);
        model->navigation().setTab(WorkspaceTab::explore);
        model->navigation().setTab(tab);
        EXPECT_EQ(screenModel(*model), first);
        EXPECT_EQ(view->page(tab), page);
    }
}

TEST_F(ContentViewTest, LeavingATabHidesItsPage) {
    build();
    window->show();
    model->navigation().setTab(WorkspaceTab::monitor);
    QWidget* monitor = content.content->page(WorkspaceTab::monitor);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_FALSE(content.content->page(WorkspaceTab::explore)->isVisible());
    model->navigation().setTab(WorkspaceTab::duplicates);
    EXPECT_FALSE(monitor->isVisible());
    window->hide();
    EXPECT_FALSE(content.content->page(WorkspaceTab::duplicates)->isVisible());
}

TEST_F(ContentViewTest, PagesComeFromTheirFactories) {
    AppModel::Services services = testing::quietServices();
    model = std::make_unique<AppModel>(std::move(services));
    AppContext context;
    context.model = model.get();
    ContentView::Services contentServices;
    AppModel* madeWith = nullptr;
    contentServices.pages.pages[static_cast<std::size_t>(WorkspaceTab::snapshots)] =
        [&madeWith](AppContext& c, QWidget* parent) -> QWidget* {
        madeWith = c.model;
        auto* page = new QWidget(parent);
        page->setObjectName(QStringLiteral("made"));
        return page;
    };
    bool sidebarMade = false;
    contentServices.pages.sidebar = [&sidebarMade](AppContext&, QWidget* parent) -> QWidget* {
        sidebarMade = true;
        return new QWidget(parent);
    };
    ContentView view(context, std::move(contentServices));
    EXPECT_TRUE(sidebarMade);
    EXPECT_EQ(madeWith, nullptr);
    model->navigation().setTab(WorkspaceTab::snapshots);
    EXPECT_EQ(madeWith, model.get());
    EXPECT_EQ(view.currentPage()->objectName(), QStringLiteral("made"));
}

SaversLook ContentViewTest::showSavers() {
    SaversLook look;
    model->navigation().setTab(WorkspaceTab::spaceSavers);
    auto* savers = qobject_cast<SpaceSaversView*>(content.content->page(WorkspaceTab::spaceSavers));
    EXPECT_NE(savers, nullptr);
    if (savers == nullptr) return look;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return savers->model()->state() == SpaceSaversModel::LoadState::loaded; }, 10000));
    EXPECT_TRUE(testing::drainBackgroundWork());
    savers->syncNow();
    // The rows a rebuild added show, and the list lays out, at the next turns.
    QTest::qWait(100);
    look.picture = savers->grab().toImage();
    for (QWidget* widget = window->nextInFocusChain(); widget != window.get();
         widget = widget->nextInFocusChain()) {
        if (widget->focusPolicy() == Qt::NoFocus) continue;
        look.keyboardOrder << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(':') +
                                  widget->objectName() + (savers->isAncestorOf(widget) ? QStringLiteral(" in") : QString());
    }
    return look;
}

TEST_F(ContentViewTest, SpaceSaversMadeAheadOnceTheWindowIdlesShowsAsOneMadeOnDemand) {
    SaversLook looks[2];
    for (const bool ahead : {true, false}) {
        SCOPED_TRACE(ahead ? "made ahead" : "made on demand");
        pages = WorkspacePages::standard();
        if (!ahead) pages.madeAhead.clear();
        build();
        window->show();
        showTree();
        ContentView* view = content.content;
        if (ahead) {
            // Nothing before the window's first paint; then the page, unseen
            // and outside the window, with its screen model.
            EXPECT_EQ(view->pageMadeAhead(WorkspaceTab::spaceSavers), nullptr);
            // The steps wait for the event loop to be about to sleep, which
            // QTest's waits never let it do.
            QEventLoop idle;
            QTimer look;
            QObject::connect(&look, &QTimer::timeout, &idle, [&] {
                if (view->isDoneMakingAhead()) idle.quit();
            });
            look.start(5);
            QTimer::singleShot(10000, &idle, &QEventLoop::quit);
            idle.exec();
            ASSERT_TRUE(view->isDoneMakingAhead());
            QWidget* made = view->pageMadeAhead(WorkspaceTab::spaceSavers);
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(made->parentWidget(), nullptr);
            EXPECT_FALSE(made->isVisible());
            EXPECT_EQ(view->page(WorkspaceTab::spaceSavers), nullptr);
            ASSERT_NE(model->screens().find<SpaceSaversModel>(), nullptr);
            // Made ahead, the screen starts no work before it shows.
            EXPECT_NE(model->screens().find<SpaceSaversModel>()->state(), SpaceSaversModel::LoadState::loaded);
        } else {
            QTest::qWait(50);
            EXPECT_EQ(view->pageMadeAhead(WorkspaceTab::spaceSavers), nullptr);
            EXPECT_EQ(model->screens().find<SpaceSaversModel>(), nullptr);
        }
        // A screen made in between: a page made ahead still takes its place
        // in the keyboard order after it, as it would made on demand.
        model->navigation().setTab(WorkspaceTab::duplicates);
        looks[ahead ? 0 : 1] = showSavers();
        EXPECT_EQ(view->pageMadeAhead(WorkspaceTab::spaceSavers), nullptr);
        EXPECT_EQ(view->currentPage(), view->page(WorkspaceTab::spaceSavers));
    }
    ASSERT_FALSE(looks[0].picture.isNull());
    EXPECT_EQ(looks[0].picture.size(), looks[1].picture.size());
    EXPECT_TRUE(looks[0].picture == looks[1].picture) << "the two pages are drawn differently";
    EXPECT_EQ(looks[0].keyboardOrder.join(QLatin1Char('\n')).toStdString(),
              looks[1].keyboardOrder.join(QLatin1Char('\n')).toStdString());
    EXPECT_TRUE(looks[0].keyboardOrder.filter(QStringLiteral(" in")).size() > 3);
}

TEST_F(ContentViewTest, TheSidebarColumnKeepsItsWidthLimits) {
    build();
    window->resize(1400, 900);
    window->show();
    QSplitter* splitter = content.content->splitter();
    QWidget* sidebar = content.content->sidebar();
    EXPECT_EQ(splitter->widget(0), sidebar);
    EXPECT_EQ(sidebar->minimumWidth(), 220);
    EXPECT_EQ(sidebar->maximumWidth(), 320);
    EXPECT_EQ(splitter->sizes().front(), 250);
    EXPECT_TRUE(splitter->isCollapsible(0));
    EXPECT_FALSE(splitter->isCollapsible(1));
    // The content's least size is the window's business (menus and toolbar
    // included): see TheFilledWindowFitsSmallScreens.
}

TEST_F(ContentViewTest, TheUpdateBannerLeadsTheDetailPaneAndOutlivesNothing) {
    model = std::make_unique<AppModel>(testing::quietServices());
    ContentView::Services services;
    auto updaterService = std::make_shared<testing::FakeUpdaterService>();
    updaterService->publish("2.1");
    services.updater = updaterService;
    updaterService.reset();
    std::weak_ptr<UpdaterService> updater = services.updater;
    AppContext context;
    context.model = model.get();
    // The sidebar's scan rows add the commands.
    CommandContext commandContext;
    commandContext.app = &context;
    AppCommands commands(commandContext);
    context.commands = &commands;
    auto view = std::make_unique<ContentView>(context, std::move(services));
    QWidget* banner = view->updateBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisibleTo(view.get()));
    EXPECT_EQ(banner->parentWidget()->layout()->indexOf(banner), 0);
    updater.lock()->dismissPendingUpdate();
    EXPECT_FALSE(banner->isVisibleTo(view.get()));
    // The view holds the only reference: its banner unsubscribes before the
    // service goes.
    view.reset();
    EXPECT_TRUE(updater.expired());
}

TEST(QuickSearchLayerTest, ThePanelSitsBelowTheTopAtMostSevenHundredBySixHundredTwenty) {
    EXPECT_EQ(QuickSearchLayer::panelRect(QSize(1000, 700)), QRect(150, 63, 700, 580));
    EXPECT_EQ(QuickSearchLayer::panelRect(QSize(1600, 1000)), QRect(450, 90, 700, 620));
    // The window a 1366 × 768 screen gives.
    EXPECT_EQ(QuickSearchLayer::panelRect(QSize(1229, 691)), QRect(264, 62, 700, 571));
    EXPECT_EQ(QuickSearchLayer::panelRect(QSize(600, 400)), QRect(40, 36, 520, 280));
}

// The panel's shadow falls 18 below it, blurred over 32, black at 35 % at
// its densest; none shows through the translucent panel.
TEST(QuickSearchLayerTest, ThePanelCastsItsShadowDownward) {
    const QSize panel(700, 400);
    const QImage shadow = QuickSearchLayer::panelShadow(panel);
    const int reach = QuickSearchLayer::kShadowReach;
    ASSERT_EQ(shadow.size(), panel + QSize(2 * reach, 2 * reach));
    // At (x, y) of the panel: the image lies kShadowOffset lower than the panel.
    const auto alpha = [&](int x, int y) {
        return qAlpha(shadow.pixel(reach + x, reach - QuickSearchLayer::kShadowOffset + y));
    };
    const int middle = panel.width() / 2;
    const int densest = qRound(255 * QuickSearchLayer::kShadowOpacity);
    // Under the panel's middle, 18 into the shadow's own outline.
    EXPECT_EQ(alpha(middle, panel.height() + QuickSearchLayer::kShadowOffset - 30), 0) << "under the panel";
    EXPECT_EQ(alpha(middle, panel.height() - 1), 0) << "the panel's own area is clear";
    // Just below the foot: dense, fading with distance; beside the top, faint.
    const int foot = alpha(middle, panel.height() + 2);
    EXPECT_GT(foot, densest * 6 / 10);
    EXPECT_LE(foot, densest);
    EXPECT_GT(foot, alpha(middle, panel.height() + 30));
    EXPECT_GT(alpha(middle, panel.height() + 30), alpha(middle, panel.height() + 60));
    EXPECT_LT(alpha(middle, -10), foot / 4) << "the shadow falls downward";
    EXPECT_GT(alpha(middle, -10), 0) << "blurred past its outline";
    EXPECT_EQ(qAlpha(shadow.pixel(0, 0)), 0);
    // Left and right alike.
    EXPECT_EQ(alpha(-10, panel.height() / 2), alpha(panel.width() + 9, panel.height() / 2));
}

// In the window with all its content, Alt and a menu's letter still open that
// menu: no button or row of the content claims the same letter (an "&" from a
// command's menu text shown on a button would make the two keys ambiguous,
// and neither would act).
TEST_F(ContentViewTest, AltAndAMenusLetterOpenItsMenuInTheFilledWindow) {
    build();
    showTree();
    window->resize(1229, 691);
    window->show();
    QApplication::setActiveWindow(window.get());
    testing::runQueuedCalls();
    QMenuBar* bar = window->menuBar();
    for (QAction* menu : bar->actions()) {
        const QString text = menu->text();
        const qsizetype mark = text.indexOf(QLatin1Char('&'));
        ASSERT_GE(mark, 0) << text.toStdString();
        QTest::keyClick(window.get(), static_cast<Qt::Key>(text[mark + 1].toUpper().unicode()), Qt::AltModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != nullptr; }, 2000))
            << text.toStdString() << " did not open";
        EXPECT_EQ(QApplication::activePopupWidget(), menu->menu()) << text.toStdString();
        QApplication::activePopupWidget()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 2000));
        bar->setActiveAction(nullptr);
    }
}

// Every screen switched to dark while it shows reads as one made in dark: no
// text keeps a colour of the look it was made in.
// One screen a case: each builds the whole window twice, so the screens run
// as tests of their own rather than one long loop.
class ContentViewLiveLookTest : public ShellFixture, public ::testing::WithParamInterface<WorkspaceTab> {};

TEST_P(ContentViewLiveLookTest, ALiveSwitchToDarkReachesTheScreen) {
    const QPalette before = QApplication::palette();
    const auto showScreen = [&] {
        build();
        showTree();
        model->navigation().setTab(GetParam());
        window->resize(1229, 691);
        window->show();
        testing::runQueuedCalls();
        QCoreApplication::processEvents();
    };
    applyAppearancePalette(Appearance::light);
    showScreen();
    applyAppearancePalette(Appearance::dark);
    QCoreApplication::processEvents();
    const auto live = testing::textLooks(window.get());
    showScreen();
    const auto fresh = testing::textLooks(window.get());
    EXPECT_FALSE(fresh.empty());
    testing::expectLooksAlike(live, fresh);
    QApplication::setPalette(before);
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ContentViewLiveLookTest, ::testing::ValuesIn(allCases<WorkspaceTab>()),
                         [](const ::testing::TestParamInfo<WorkspaceTab>& info) {
                             std::string name;
                             for (const char c : title(info.param)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

TEST_F(ContentViewTest, TheOverlayCoversTheWindowAndABackdropClickClosesIt) {
    build();
    window->resize(1200, 800);
    window->show();
    QuickSearchLayer* layer = content.quickSearch;
    EXPECT_FALSE(layer->isVisible());
    EXPECT_EQ(layer->panel(), nullptr);

    content.toolbar->searchField()->click();
    ASSERT_TRUE(model->navigation().showQuickSearch());
    EXPECT_TRUE(layer->isVisible());
    // The whole window, toolbar included.
    EXPECT_EQ(layer->geometry(), window->rect());
    EXPECT_TRUE(layer->geometry().contains(content.toolbar->geometry()));
    ASSERT_NE(layer->panel(), nullptr);
    EXPECT_EQ(layer->panel()->geometry(), QuickSearchLayer::panelRect(window->size()));

    window->resize(1000, 700);
    EXPECT_EQ(layer->geometry(), window->rect());
    EXPECT_EQ(layer->panel()->geometry(), QuickSearchLayer::panelRect(window->size()));

    // A click on the panel stays there; one on the backdrop closes.
    QTest::mouseClick(layer->panel(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(model->navigation().showQuickSearch());
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, layer->height() - 5));
    EXPECT_FALSE(model->navigation().showQuickSearch());
    EXPECT_FALSE(layer->isVisible());
    EXPECT_EQ(layer->panel(), nullptr);
}

// In the window, the panel's shadow falls below it: just under its foot the
// backdrop is darker than just over its top.
TEST_F(ContentViewTest, ThePanelsShadowFallsBelowItInTheWindow) {
    build();
    window->resize(1229, 691);
    window->show();
    content.toolbar->searchField()->click();
    QuickSearchLayer* layer = content.quickSearch;
    ASSERT_NE(layer->panel(), nullptr);
    ASSERT_EQ(layer->geometry(), window->rect());
    const QRect panel = layer->panel()->geometry();
    const QImage picture = window->grab().toImage();
    const auto gray = [&](int x, int y) { return qGray(picture.pixel(x, y)); };
    const int middle = panel.center().x();
    const int below = gray(middle, panel.bottom() + 6);
    const int above = gray(middle, panel.top() - 6);
    EXPECT_LT(below + 10, above) << "below " << below << ", above " << above;
}

TEST_F(ContentViewTest, EachShowingAppliesTheAppearanceAndRechecksAccessOnce) {
    build(FullDiskAccessStatus::denied);
    const int appearanceAtStart = *appearanceCalls;
    const int probesAtStart = *probeCalls;
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *probeCalls == probesAtStart + 1; }, 2000));
    EXPECT_EQ(*appearanceCalls, appearanceAtStart + 1);
    // Exposed, and every queued call run: a second showing would be in.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_EQ(*probeCalls, probesAtStart + 1);
    EXPECT_EQ(*appearanceCalls, appearanceAtStart + 1);

    window->hide();
    window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *probeCalls == probesAtStart + 2; }, 2000));
    EXPECT_EQ(*appearanceCalls, appearanceAtStart + 2);
}

}  // namespace
}  // namespace tarnwick
