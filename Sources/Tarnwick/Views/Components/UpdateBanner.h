// UpdateBanner: the banner at the top of the detail pane that announces an
// update ready to install, with "Restart to Update" and "Later". It observes
// the update service and takes no room (hidden, zero height) while no update
// is pending.
#pragma once

#include <QPushButton>
#include <QWidget>

#include <memory>

namespace tarnwick {

namespace style {
class Label;
}
class TintedButton;
class UpdaterService;

// The update banner. It shares ownership of the service, so that it can
// unsubscribe whenever it goes. GUI thread.
class UpdateBanner : public QWidget {
    Q_OBJECT
  public:
    explicit UpdateBanner(std::shared_ptr<UpdaterService> service, QWidget* parent = nullptr);
    ~UpdateBanner() override;

    QString title() const;
    QString message() const;
    TintedButton* restartButton() const { return restart_; }
    QPushButton* laterButton() const { return later_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  private:
    // Shows the service's state: hidden without a pending update, else the
    // version and the buttons' installing state.
    void refresh();
    // "Later" is a plain button in the secondary label colour.
    void toneLaterButton();

    std::shared_ptr<UpdaterService> service_;
    int observer_;
    QWidget* panel_;
    style::Label* title_;
    style::Label* message_;
    TintedButton* restart_;
    QPushButton* later_;
};

}  // namespace tarnwick
