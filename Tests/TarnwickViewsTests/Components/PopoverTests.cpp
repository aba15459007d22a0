// The popover: its placement beside the anchor and its closing by Escape and
// by a click outside.
#include "Tarnwick/Views/Components/Popover.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace tarnwick {
namespace {

TEST(Popover, PlacementHangsBelowOrAboveAndStaysOnScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize size(380, 200);
    const struct {
        QRect anchor;
        Popover::Edge edge;
        QPoint at;
    } cases[] = {
        {QRect(400, 100, 100, 20), Popover::Edge::below, QPoint(260, 126)},
        {QRect(400, 500, 100, 20), Popover::Edge::above, QPoint(260, 294)},
        {QRect(400, 700, 100, 20), Popover::Edge::below, QPoint(260, 494)},  // no room below
        {QRect(400, 50, 100, 20), Popover::Edge::above, QPoint(260, 76)},    // no room above
        {QRect(0, 100, 40, 20), Popover::Edge::below, QPoint(0, 126)},       // kept on screen
        {QRect(980, 100, 20, 20), Popover::Edge::below, QPoint(620, 126)},
    };
    for (const auto& c : cases) EXPECT_EQ(Popover::placement(c.anchor, size, screen, c.edge), c.at);
}

TEST(Popover, ClosesOnEscapeAndOnAnOutsideClick) {
    QWidget window;
    window.resize(400, 300);
    auto* anchor = new QPushButton("Review", &window);
    anchor->move(150, 200);
    window.show();
    Popover popover(&window);
    popover.setContent(new QLabel("Queued items"));
    QSignalSpy closed(&popover, &Popover::closed);
    popover.showAnchored(anchor, Popover::Edge::above);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(popover.windowFlags() & Qt::Popup);
    QTest::keyClick(&popover, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(closed.count(), 1);

    popover.showAnchored(anchor);
    // A press outside a popup closes it (Qt delivers it to the popup first).
    QTest::mouseClick(&popover, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(closed.count(), 2);
}

TEST(Popover, TheClosingClickIsNotReplayedToTheControlUnderThePointer) {
    QWidget window;
    window.resize(400, 300);
    auto* anchor = new QPushButton("Review", &window);
    anchor->move(150, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int presses = 0;
    QObject::connect(anchor, &QPushButton::pressed, [&] { ++presses; });
    Popover popover(&window);
    popover.setContent(new QLabel("Queued items"));
    EXPECT_TRUE(popover.testAttribute(Qt::WA_NoMouseReplay));
    popover.showAnchored(anchor, Popover::Edge::above);
    // A click on the anchor while the popover is open only closes it.
    const QPoint onAnchor = popover.mapFromGlobal(anchor->mapToGlobal(anchor->rect().center()));
    QTest::mouseClick(&popover, Qt::LeftButton, {}, onAnchor);
    QCoreApplication::processEvents();
    EXPECT_FALSE(popover.isVisible());
    EXPECT_EQ(presses, 0);
}

}  // namespace
}  // namespace tarnwick
