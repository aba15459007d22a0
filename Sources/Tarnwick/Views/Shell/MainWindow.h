// MainWindow: the application's main window. For now an empty frame titled
// "Tarnwick"; the screens are added into it.
#pragma once

#include <QMainWindow>

namespace tarnwick {

// The main window. Lives on the GUI thread.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace tarnwick
