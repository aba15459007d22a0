// ApplicationDetailView: the right-hand pane of the Applications screen while
// an application is selected. From the top: the outcome banner of the last
// uninstall, a scrolling column with the header (icon, name, identifier,
// version, path, and why the application cannot be removed when that is so)
// and the uninstall plan (a spinner while it is measured, then one card per
// leftover section with a checkbox per item), and a fixed footer with the
// checked total, "Show in File Manager" and "Uninstall Completely". It owns
// no logic: everything comes from `ApplicationsModel`.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/ApplicationsModel.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class SizeText;
class TintedButton;

// GUI thread.
class ApplicationDetailView final : public QWidget {
    Q_OBJECT
  public:
    ApplicationDetailView(AppContext& context, ApplicationsModel* model, QWidget* parent = nullptr);

    // Shows `app` (a copy of the model's selection).
    void setApp(const InstalledApp& app);
    const std::optional<InstalledApp>& app() const { return app_; }

    // Whether the uninstall button may be pressed for `app` in the model's
    // state, tested in the order the pane states; and its tooltip.
    static bool canUninstall(const InstalledApp& app, const ApplicationsModel& model);
    static QString uninstallToolTip(const InstalledApp& app, const ApplicationsModel& model);
    // The header's lines under the name, as shown (label and value, or the
    // refusal lines' texts with an empty value).
    std::vector<std::pair<QString, QString>> headerLines() const;

    TintedButton* uninstallButton() const { return uninstall_; }
    SizeText* selectedTotal() const { return total_; }
    // The plan part's widget (spinner, sections or nothing).
    QWidget* planPart() const { return planPart_; }

  private:
    void rebuildHeader();
    void rebuildPlan();
    void updateChecks();
    void updateBanner();
    void updateFooter();
    QWidget* sectionView(const ApplicationLeftoverSection& section);

    AppContext& context_;
    QPointer<ApplicationsModel> model_;
    std::optional<InstalledApp> app_;

    QLabel* banner_;
    QScrollArea* scroll_;
    QWidget* header_;
    QVBoxLayout* column_;
    QWidget* planPart_ = nullptr;
    SizeText* total_;
    QPushButton* reveal_;
    TintedButton* uninstall_;
    std::vector<std::pair<std::string, QCheckBox*>> checkboxes_;
    std::vector<std::pair<QString, QString>> headerLines_;
};

}  // namespace tarnwick
