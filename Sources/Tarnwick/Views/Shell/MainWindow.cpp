#include "Tarnwick/Views/Shell/MainWindow.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>

#include "Tarnwick/Intents/AppLaunchBridge.h"
#include "Tarnwick/Views/Shell/AppMenus.h"

namespace tarnwick {

MainWindow::MainWindow(AppCommands* commands, QWidget* parent)
    : QMainWindow(parent), model_(commands != nullptr ? commands->context().model() : nullptr) {
    setWindowTitle(QStringLiteral("Tarnwick"));
    if (QScreen* screen = this->screen()) fitToScreen(screen->availableGeometry());
    contentSlot_ = new QWidget(this);
    contentSlot_->setObjectName(QStringLiteral("ContentView"));
    setCentralWidget(contentSlot_);
    if (model_ == nullptr) return;
    commands_ = commands;
    // The editing items follow the focused widget, which QApplication tells
    // once its focus widget is set.
    connect(qApp, &QApplication::focusChanged, commands_, &AppCommands::refresh);
    menus_ = new AppMenus(menuBar(), *commands_);
}

QRect MainWindow::openingGeometry(const QRect& available) {
    QSize size = kOpeningSize;
    const QSize framed = kOpeningSize + kFrameAllowance;
    if (framed.width() > available.width() || framed.height() > available.height()) {
        // A laptop screen, or a large scale factor: 90 % of the area at most.
        size = kOpeningSize.boundedTo(QSize(available.width() * 9 / 10, available.height() * 9 / 10));
    }
    QRect geometry(QPoint(0, 0), size);
    geometry.moveCenter(available.center());
    return geometry;
}

QSize MainWindow::minimumSizeFor(const QRect& available) {
    return kMinimumSize.boundedTo(openingGeometry(available).size());
}

void MainWindow::fitToScreen(const QRect& available) {
    setMinimumSize(minimumSizeFor(available));
    setGeometry(openingGeometry(available));
}

void MainWindow::bringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous events (un-minimising) are not new showings of the content.
    if (event->spontaneous()) return;
    if (model_ != nullptr) runMainWindowStartupTasks(*model_, launch_);
    emit shown();
}

}  // namespace tarnwick
