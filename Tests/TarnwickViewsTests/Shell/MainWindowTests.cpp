#include "Tarnwick/Views/Shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStyle>

namespace tarnwick {
namespace {

TEST(MainWindowTest, IsTitledTarnwickInAFusionApplication) {
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarnwick"));
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("com.tarnwick.app"));
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    EXPECT_FALSE(window.grab().isNull());
}

}  // namespace
}  // namespace tarnwick
