// Entry of the desktop application.
#include "Tarnwick/App/IconTheme.h"
#include "Tarnwick/Views/Shell/MainWindow.h"

#include <QApplication>
#include <QStyleFactory>

int main(int argc, char** argv) {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setDesktopFileName(QStringLiteral("com.tarnwick.app"));
    tarnwick::setUpIconTheme();

    tarnwick::MainWindow window;
    window.show();
    return app.exec();
}
