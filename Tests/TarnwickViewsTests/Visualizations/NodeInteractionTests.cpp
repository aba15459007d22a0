// Item interaction: where the hover card goes, what the card says, the keys
// on the selection, the menu for each kind of item and for no item, and the
// bytes a drag carries.
#include "Tarnwick/Views/Visualizations/NodeInteraction.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/QuietModel.h"
#include "Support/TempDir.h"
#include "Tarnwick/Views/Components/FileDrag.h"
#include "Tarnwick/Views/Visualizations/NodeContextMenu.h"
#include "Tarnwick/Views/Visualizations/NodeTooltip.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickViewsTests/Components/MenuLetters.h"
#include "TarnwickViewsTests/Visualizations/VisualizationFixture.h"

namespace tarnwick {
namespace {

using testing::TreeBuilder;

// A separator reads as "-" in this list, which is why the expected lists below contain that entry.
QStringList menuTexts(const QMenu& menu) { return testing::shownTexts(menu); }

QAction* actionNamed(const QMenu& menu, const QString& text) { return testing::entryReading(menu, text); }

// With room to spare the card starts 16 to the right of and below the pointer, so 10 becomes 26.
// At (990, 790) that would be (1006, 806), outside the container, and the card moves back to (672,
// 674). A container of 300 by 100 is too small for it, and there it is held 8 from the top left,
// even for a pointer at (0, 0).
TEST(HoverCardTest, SitsBesideThePointerAndStaysInside) {
    const struct {
        QPointF point;
        QSizeF container;
        QPointF origin;
    } cases[] = {
        {{10, 10}, {1000, 800}, {26, 26}},
        {{990, 790}, {1000, 800}, {672, 674}},
        {{150, 50}, {300, 100}, {8, 8}},
        {{0, 0}, {300, 100}, {8, 8}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hoverCardOrigin(c.point, c.container, QSizeF(NodeTooltip::kWidth, NodeTooltip::kHeight)),
                  c.origin)
            << c.point.x() << "," << c.point.y();
    }
}

class NodeInteractionTest : public testing::VisualizationFixture {
  protected:
    NodeInteractionTest() {
        TreeBuilder builder("/home/ann/Scans");
        // The modification time matters to CardTexts: this file's detail line has a "·" in it,
        // while plain.bin, built without a time, shows its category alone.
        builder.file("docs/one.txt", 10, {.modificationSeconds = 700'000'000});
        builder.folder("empty");
        builder.folder("Tool.app", FileNodeFlags::package, FileCategory::applications);
        builder.file("Tool.app/bin", 5);
        builder.file("plain.bin", 0);
        // The bytes E9 FF are not valid UTF-8, so a name that passed through text decoding would
        // come out changed. The full stop also ends the \xFF escape; a hex digit in its place
        // would be read as part of it.
        builder.file(std::string("caf\xE9\xFF.txt"), 3);
        show(builder);
        // The same size as the container in the first two hover card cases, so a card position on
        // this surface can be checked against them.
        surface.resize(1000, 800);
        interaction = new NodeInteraction(context, parts(), &surface);
        // The URLs are stored in drags and no system drag starts, so a test can read what was
        // handed over right after sending the mouse events.
        interaction->setDragStarter(
            [this](QWidget*, const std::vector<FileURL>& urls) { drags.push_back(urls); });
    }

    QWidget surface;
    NodeInteraction* interaction;
    std::vector<std::vector<FileURL>> drags;
};

TEST_F(NodeInteractionTest, CardFollowsTheHoveredNodeOnly) {
    interaction->setHover(node("docs/one.txt"), QPointF(990, 790), false);
    // isVisibleTo tells whether the card would show if the surface did. The surface is not shown
    // in this test, so isVisible() would be false whatever the hover did.
    ASSERT_TRUE(interaction->tooltip()->isVisibleTo(&surface));
    EXPECT_EQ(interaction->tooltip()->pos(), QPoint(672, 674));
    // The last argument marks the pointer as over an aggregate. There is no node to describe, so
    // the card hides although a pointer position is given.
    interaction->setHover(nullptr, QPointF(20, 20), true);
    EXPECT_FALSE(interaction->tooltip()->isVisibleTo(&surface));
    // Here the reverse holds: there is a node but no pointer position, and without a place to sit
    // beside the card stays hidden.
    interaction->setHover(node("docs"), std::nullopt, false);
    EXPECT_FALSE(interaction->tooltip()->isVisibleTo(&surface));
}

TEST_F(NodeInteractionTest, CardHidesWhileTheContextMenuIsOpen) {
    surface.show();
    interaction->setHover(node("docs/one.txt"), QPointF(100, 100), false);
    ASSERT_TRUE(interaction->tooltip()->isVisibleTo(&surface));

    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(100, 100), surface.mapToGlobal(QPoint(100, 100)));
    QCoreApplication::sendEvent(&surface, &menuEvent);
    // sendEvent has already returned and the menu is still open, so the handler must not wait for
    // the menu to close. If it did, the checks below could not run.
    QMenu* menu = interaction->openMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(interaction->tooltip()->isVisibleTo(&surface));
    // The pointer moving over the canvas under the menu shows no card.
    interaction->setHover(node("plain.bin"), QPointF(120, 100), false);
    EXPECT_FALSE(interaction->tooltip()->isVisibleTo(&surface));
    // Only the card is held back while the menu is open. The hovered node itself is still updated.
    EXPECT_EQ(interaction->interactionNode(), node("plain.bin"));

    menu->close();
    // Read straight after close(), with no event loop pass between, so the open menu has to be
    // forgotten during the close itself.
    EXPECT_EQ(interaction->openMenu(), nullptr);
    interaction->setHover(node("plain.bin"), QPointF(130, 100), false);
    EXPECT_TRUE(interaction->tooltip()->isVisibleTo(&surface));
}

TEST_F(NodeInteractionTest, CardTexts) {
    NodeTooltip card;
    card.setNode(*root, RemovedNodes::none(), SizeMode::apparent, clock->now());
    EXPECT_EQ(card.nameText(), "Scans");
    EXPECT_EQ(card.pathText(), "/home/ann/Scans");

    card.setNode(*node("docs"), RemovedNodes::none(), SizeMode::apparent, clock->now());
    // The count keeps the plural for one file. The cases further down rely on the same wording.
    EXPECT_EQ(card.detailText(), "1 files · 0 folders");

    card.setNode(*node("plain.bin"), RemovedNodes::none(), SizeMode::apparent, clock->now());
    EXPECT_EQ(card.sizeText(), "0 bytes");
    EXPECT_EQ(card.detailText(), QString::fromUtf8(displayName(node("plain.bin")->category()).data()));

    card.setNode(*node("docs/one.txt"), RemovedNodes::none(), SizeMode::apparent, clock->now());
    EXPECT_TRUE(card.detailText().contains(QStringLiteral("·"))) << card.detailText().toStdString();
}

// The card reads what the cells, the Items column and the inspector read:
// what is left after a move in the size mode shown, not the scan's figures.
TEST_F(NodeInteractionTest, TheCardReadsWhatIsLeftAfterAMove) {
    // Outside /home, whose other folders a move asks about first.
    TreeBuilder builder("/scan/ann");
    // The sums behind the cases below: Media holds 131,000,000 and keeps 31,000,000 once the film
    // goes. Downloads holds 376,000,000 and keeps 222,000,000 once the folder old goes with its
    // 154,000,000. The root is left with the two remainders, 253,000,000.
    builder.file("Media/film.mkv", 100'000'000);
    builder.file("Media/song.mp3", 31'000'000);
    builder.file("Downloads/setup.iso", 222'000'000);
    builder.file("Downloads/old/a.zip", 100'000'000);
    builder.file("Downloads/old/b.zip", 54'000'000);
    // Replaces the tree that the fixture showed, so node() looks up paths in this one from here
    // on. The interaction object stays the same.
    show(builder);
    testing::trashThroughModel(*model, node("Media/film.mkv"));
    // Moving a folder must take its contents out of the counts too: Downloads ends at one file and
    // no folders, and the root at two files and the two folders Media and Downloads.
    testing::trashThroughModel(*model, node("Downloads/old"));
    const struct {
        const char* hovered;
        SizeMode mode;
        std::int64_t bytes;
        const char* detail;
    } cases[] = {
        {"Media", SizeMode::apparent, 31'000'000, "1 files · 0 folders"},
        {"Downloads", SizeMode::allocated, 222'000'000, "1 files · 0 folders"},
        {"", SizeMode::reclaimable, 253'000'000, "2 files · 2 folders"},
    };
    for (const auto& c : cases) {
        model->mirrors().setSizeMode(c.mode);
        // The pointer leaves first, so the card is set for the new hover.
        interaction->setHover(nullptr, std::nullopt, false);
        interaction->setHover(node(c.hovered), QPointF(100, 100), false);
        const NodeTooltip& card = *interaction->tooltip();
        // The expected text comes from the same formatter call with "0 bytes" as its text for
        // zero, so the test checks the number and not the format.
        EXPECT_EQ(card.sizeText().toStdString(), ByteFormatter::string(c.bytes, "0 bytes")) << c.hovered;
        EXPECT_EQ(card.detailText().toStdString(), c.detail) << c.hovered;
    }
}

// A card that shows while a move lands is set again at once, under the
// pointer that did not move.
TEST_F(NodeInteractionTest, ACardShowingWhileAMoveLandsReadsTheMove) {
    // Outside /home, whose other folders a move asks about first.
    TreeBuilder builder("/scan/ann");
    builder.file("docs/one.txt", 10, {.modificationSeconds = 700'000'000});
    show(builder);
    interaction->setHover(node("docs"), QPointF(100, 100), false);
    // The reference is taken before the move and setHover is not called again, so the later checks
    // see whether this very card was rewritten.
    const NodeTooltip& card = *interaction->tooltip();
    ASSERT_EQ(card.detailText(), "1 files · 0 folders");
    testing::trashThroughModel(*model, node("docs/one.txt"));
    EXPECT_EQ(card.detailText(), "0 files · 0 folders");
    EXPECT_EQ(card.sizeText().toStdString(), ByteFormatter::string(0, "0 bytes"));
}

TEST_F(NodeInteractionTest, KeysActOnTheSelectionOnly) {
    // Nothing is selected yet, so even keys that have an action report false.
    EXPECT_FALSE(interaction->handleKey(Qt::Key_Space, {}));
    EXPECT_FALSE(interaction->handleKey(Qt::Key_Delete, {}));

    model->navigation().setSelection(node("plain.bin"));
    // Return drills, and a file cannot be drilled into, so the key is refused just as the
    // unassigned A is.
    EXPECT_FALSE(interaction->handleKey(Qt::Key_Return, {}));
    EXPECT_FALSE(interaction->handleKey(Qt::Key_A, {}));
    EXPECT_TRUE(interaction->handleKey(Qt::Key_Space, {}));
    EXPECT_TRUE(preview.isVisible());
    ASSERT_EQ(preview.numberOfPreviewItems(), 1);
    EXPECT_EQ(preview.previewItem(0)->path, node("plain.bin")->path());

    model->cleanup().enqueue(node("plain.bin"));
    const NodeList queued = model->cleanup().queue();
    // Delete adds to the queue and does not toggle. For an item already queued both keys still
    // report true, and the queue must hold the same nodes as before, with no second entry and none
    // taken out.
    EXPECT_TRUE(interaction->handleKey(Qt::Key_Delete, {}));
    EXPECT_TRUE(interaction->handleKey(Qt::Key_Backspace, {}));
    EXPECT_TRUE(sameNodes(model->cleanup().queue(), queued));

    model->navigation().setSelection(node("docs"));
    EXPECT_TRUE(interaction->handleKey(Qt::Key_Return, {}));
    EXPECT_EQ(model->navigation().focus(), node("docs"));
}

TEST_F(NodeInteractionTest, MenuPerKindOfItem) {
    const QStringList common = {"Show in File Manager", "Open", "Preview", "-", "Copy Path", "Open in Terminal", "-"};
    // Each entry also answers a letter of its own while the menu is open.
    auto menuFor = [&](const std::string& relative) {
        // The menu is destroyed when the lambda returns. menuTexts copies the strings out before
        // that, so the returned list does not depend on it.
        const auto menu = makeNodeContextMenu(parts(), *context.fileActions, node(relative), false);
        EXPECT_TRUE(testing::hasOwnLetters(*menu)) << relative;
        return menuTexts(*menu);
    };
    const QStringList plain = common + QStringList{"Add to Cleanup", "Move to Trash…"};
    // Drill In needs something to drill into: docs and the package Tool.app both have a child and
    // get it, while the folder named empty reads like a file.
    const QStringList drillable = common + QStringList{"Drill In", "Add to Cleanup", "Move to Trash…"};
    const QStringList queued = common + QStringList{"Remove from Cleanup", "Move to Trash…"};
    EXPECT_EQ(menuFor("plain.bin"), plain);
    EXPECT_EQ(menuFor("docs"), drillable);
    EXPECT_EQ(menuFor("empty"), plain);
    EXPECT_EQ(menuFor("Tool.app"), drillable);
    model->cleanup().enqueue(node("plain.bin"));
    EXPECT_EQ(menuFor("plain.bin"), queued);

    // Without a node the menu is a single line of text, and the last argument picks which: false
    // for no item at all, true for an aggregate.
    EXPECT_EQ(menuTexts(*makeNodeContextMenu(parts(), *context.fileActions, nullptr, false)),
              QStringList{"No item under the pointer"});
    EXPECT_EQ(menuTexts(*makeNodeContextMenu(parts(), *context.fileActions, nullptr, true)),
              QStringList{"Several smaller items — narrow the filter or drill in to see them"});
}

// An item in the Trash is not offered to the queue or the Trash again: one
// that moved there since the scan has nothing left to act on (one disabled
// line says where it is), one found in a Trash folder keeps what only reads
// it. The Delete key does not queue either.
TEST_F(NodeInteractionTest, AnItemInTheTrashOffersNoMove) {
    const QStringList common = {"Show in File Manager", "Open", "Preview", "-", "Copy Path", "Open in Terminal", "-"};
    model->cleanup().setTrashFolders({node("Tool.app")});  // found as a Trash folder by the scan
    // Only docs is recorded as moved. The case of docs/one.txt shows that an item counts as moved
    // when a folder above it was.
    model->cleanup().recordMoved({}, {node("docs")});
    ASSERT_FALSE(model->cleanup().isPruning());
    struct Case {
        const char* what;
        std::string node;
        QStringList menu;
    };
    const std::vector<Case> cases = {
        {"a moved folder", "docs", {"In the Trash"}},
        {"a file inside a moved folder", "docs/one.txt", {"In the Trash"}},
        {"a Trash folder", "Tool.app", common + QStringList{"Drill In"}},
        {"a file in a Trash folder", "Tool.app/bin", common},
        {"a file elsewhere", "plain.bin", common + QStringList{"Add to Cleanup", "Move to Trash…"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Trailing separators are dropped from both lists, because common ends in "-" and a menu
        // with no entries after it may or may not show that last line. Separators between entries
        // are still compared.
        QStringList shown = menuTexts(*makeNodeContextMenu(parts(), *context.fileActions, node(c.node), false));
        while (!shown.isEmpty() && shown.back() == "-") shown.removeLast();
        QStringList expected = c.menu;
        while (!expected.isEmpty() && expected.back() == "-") expected.removeLast();
        EXPECT_EQ(shown, expected);
        model->navigation().setSelection(node(c.node));
        interaction->handleKey(Qt::Key_Delete, {});
        // plain.bin is the one case outside the Trash, so it is the only one that Delete may
        // queue. The other four must stay out of the queue.
        EXPECT_EQ(model->cleanup().isQueued(*node(c.node)), c.node == "plain.bin");
    }
}

TEST_F(NodeInteractionTest, OpenInTerminalIsDisabledWithoutATerminal) {
    for (const bool installed : {true, false}) {
        // Set before each menu is built, so the test covers the state at building time and not a
        // change under an open menu. The entry stays in the list when it is disabled.
        desktop->terminalInstalled = installed;
        for (const char* relative : {"docs", "plain.bin"}) {
            auto menu = makeNodeContextMenu(parts(), *context.fileActions, node(relative), false);
            QAction* terminal = actionNamed(*menu, "Open in Terminal");
            ASSERT_NE(terminal, nullptr);
            EXPECT_EQ(terminal->isEnabled(), installed) << relative;
        }
    }
}

TEST_F(NodeInteractionTest, MenuActionsReachTheModelAndTheFileActions) {
    // A root that exists on disk, so that the terminal opens in it.
    testing::TempDir dir;
    TreeBuilder builder(dir.path());
    builder.file("plain.bin", 4);
    builder.file("docs/one.txt", 4);
    show(builder);
    auto menu = makeNodeContextMenu(parts(), *context.fileActions, node("plain.bin"), false);
    actionNamed(*menu, "Show in File Manager")->trigger();
    actionNamed(*menu, "Open in Terminal")->trigger();
    actionNamed(*menu, "Copy Path")->trigger();
    // The file actions do their work in the background, so the recorded calls are complete only
    // after this drain.
    ASSERT_TRUE(testing::drainBackgroundWork());
    // Three entries were triggered but only two reach the desktop. Copy Path ends in the
    // clipboard, checked below.
    ASSERT_EQ(desktop->calls.size(), 2u);
    EXPECT_EQ(desktop->calls[0].operation, "showInFileManager");
    EXPECT_EQ(desktop->calls[0].arguments, std::vector<std::string>{node("plain.bin")->path()});
    EXPECT_EQ(desktop->calls[1].operation, "openInTerminal");
    // For a file the terminal opens in the folder that holds it, here the root, and not at the
    // file's own path.
    EXPECT_EQ(desktop->calls[1].arguments, std::vector<std::string>{root->path()});
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0], QString::fromStdString(dir.path() + "/plain.bin"));

    actionNamed(*menu, "Add to Cleanup")->trigger();
    EXPECT_TRUE(model->cleanup().isQueued(*node("plain.bin")));
    // A second menu is built because the choice between Add and Remove depends on the queue, which
    // the first menu's entry has just changed.
    auto again = makeNodeContextMenu(parts(), *context.fileActions, node("plain.bin"), false);
    actionNamed(*again, "Remove from Cleanup")->trigger();
    EXPECT_FALSE(model->cleanup().isQueued(*node("plain.bin")));

    // The temporary menu lives until the end of this statement, so its action has run before the
    // menu is destroyed.
    actionNamed(*makeNodeContextMenu(parts(), *context.fileActions, node("docs"), false), "Drill In")->trigger();
    EXPECT_EQ(model->navigation().focus(), node("docs"));
}

TEST_F(NodeInteractionTest, MenuActsOnTheHoveredThenNothingOverAnAggregateThenTheSelection) {
    model->navigation().setSelection(node("docs"));
    interaction->setHover(node("plain.bin"), QPointF(5, 5), false);
    EXPECT_EQ(interaction->interactionNode(), node("plain.bin"));

    // Over an aggregate the result is null although docs is still selected. Falling back to the
    // selection here would let the menu act on an item the pointer is not on.
    interaction->setHover(nullptr, QPointF(5, 5), true);
    EXPECT_EQ(interaction->interactionNode(), nullptr);
    EXPECT_EQ(menuTexts(*interaction->makeMenu()),
              QStringList{"Several smaller items — narrow the filter or drill in to see them"});

    // With neither a node nor an aggregate under the pointer the selection takes over, so the menu
    // is the one for docs.
    interaction->setHover(nullptr, QPointF(5, 5), false);
    EXPECT_EQ(interaction->interactionNode(), node("docs"));
    EXPECT_TRUE(menuTexts(*interaction->makeMenu()).contains("Drill In"));

    model->navigation().setSelection(nullptr);
    EXPECT_EQ(menuTexts(*interaction->makeMenu()), QStringList{"No item under the pointer"});
}

TEST_F(NodeInteractionTest, DragCarriesTheExactBytesOfTheName) {
    const NodeRef odd = node(std::string("caf\xE9\xFF.txt"));
    ASSERT_NE(odd, nullptr);
    // The hover decides what a drag carries, so it has to be set before the press.
    interaction->setHover(odd, QPointF(10, 10), false);
    // A move event names no button of its own and reports the held ones in buttons. A release
    // names the left button, which is then no longer among the held ones; hence the NoButton
    // passed with it.
    auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, surface.mapToGlobal(point),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&surface, &event);
    };
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {11, 10}, Qt::LeftButton);
    EXPECT_TRUE(drags.empty());  // not yet past the drag distance
    send(QEvent::MouseMove, {60, 10}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {60, 10}, Qt::NoButton);
    ASSERT_EQ(drags.size(), 1u);
    ASSERT_EQ(drags[0].size(), 1u);
    EXPECT_EQ(drags[0][0].path, std::string("/home/ann/Scans/caf\xE9\xFF.txt"));
    const auto mime = fileDragMimeData(drags[0]);
    ASSERT_EQ(mime->urls().size(), 1);
    // Each raw byte is percent-encoded as it stands. Decoding the name as UTF-8 first would put
    // replacement characters in place of E9 and FF, and the URL would name a different file.
    EXPECT_EQ(mime->urls()[0].toEncoded(), QByteArray("file:///home/ann/Scans/caf%E9%FF.txt"));

    // Over an aggregate nothing is dragged.
    interaction->setHover(nullptr, QPointF(10, 10), true);
    send(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {60, 10}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {60, 10}, Qt::NoButton);
    // Still the one drag from before, although this move covers the same 50 points that started
    // it.
    EXPECT_EQ(drags.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
