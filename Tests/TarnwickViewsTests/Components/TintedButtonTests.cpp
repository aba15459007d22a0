// The tinted button: presses, the disabled state and the busy face.
#include "Tarnwick/Views/Components/TintedButton.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

TEST(TintedButton, PressesReportOnceAndNotWhileDisabled) {
    TintedButton button("Restart to Update", Theme::info());
    button.resize(button.sizeHint());
    button.show();
    QSignalSpy clicks(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    button.setEnabled(false);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(TintedButton, BusyFaceShowsItsTextAndReturnsToTheTitle) {
    TintedButton button("Move to Trash", Theme::danger());
    EXPECT_EQ(button.faceText(), "Move to Trash");
    button.setBusy(true, QString::fromUtf8("Restarting…"));
    EXPECT_TRUE(button.isBusy());
    EXPECT_EQ(button.faceText(), QString::fromUtf8("Restarting…"));
    const QImage busy = button.grab().toImage();
    button.setBusy(false);
    EXPECT_EQ(button.faceText(), "Move to Trash");
    EXPECT_NE(button.grab().toImage(), busy);
    // A spinner alone fits in a button no wider than the title's.
    button.setBusy(true);
    EXPECT_LE(button.sizeHint().width(), TintedButton("Move to Trash", Theme::danger()).sizeHint().width());
}

}  // namespace
}  // namespace tarnwick
