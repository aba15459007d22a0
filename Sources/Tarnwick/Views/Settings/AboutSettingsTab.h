// AboutSettingsTab: the Settings window's last tab: the icon, the name, the
// version and two lines about what Tarnwick is and how it treats the files.
#pragma once

#include <QWidget>

class QLabel;

namespace tarnwick {

// GUI thread.
class AboutSettingsTab final : public QWidget {
    Q_OBJECT
  public:
    // `projectVersion`: the build's project version ("0.1.0").
    explicit AboutSettingsTab(const QString& projectVersion, QWidget* parent = nullptr);

    QLabel* iconLabel() const { return icon_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* taglineLabel() const { return tagline_; }
    QLabel* privacyLabel() const { return privacy_; }

  private:
    QLabel* icon_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* tagline_ = nullptr;
    QLabel* privacy_ = nullptr;
};

}  // namespace tarnwick
