#include "Tarnwick/Views/Shell/MainWindow.h"

namespace tarnwick {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Tarnwick"));
    resize(1100, 720);
}

}  // namespace tarnwick
