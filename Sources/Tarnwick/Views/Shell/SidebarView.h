// SidebarView: the main window's left column. One list in sidebar style
// through which the user starts scans, sees the mounted volumes, picks the
// workspace tab, sees the startup volume's storage and the Trash (and empties
// it), switches the highlight filters and reopens recent scans; a footer
// pinned below the list shows the Full Disk Access state and the version.
//
// The sidebar owns no data: it reads the application model's members through
// their change signals and calls the model's operations (and the file
// actions' Full Disk Access help). Its own state is the expansion of its two
// disclosure groups and whether an Empty it started is still running.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "Tarnwick/Models/ModelTypes.h"

class QCheckBox;
class QVBoxLayout;

namespace tarnwick {

class AppCommands;
class AppModel;
class FileActions;
struct AppContext;
class DisclosureGroup;
class Pill;
class SidebarRow;
class StorageSummary;
class SymbolTitleRow;
class VolumeRow;
namespace style {
class Label;
}

class SidebarView : public QWidget {
    Q_OBJECT
  public:
    // How many recent scans the list shows at most (the newest).
    static constexpr std::size_t kRecentLimit = 12;

    // Builds the list from the context's model and follows its changes; the
    // scan rows trigger the context's shared commands (required) and the
    // access pill asks its file actions. The model and the commands must
    // outlive the view. GUI thread.
    explicit SidebarView(const AppContext& context, QWidget* parent = nullptr);

    // "Tarnwick " and QCoreApplication::applicationVersion(), or "1.0.0" when
    // the application has no version.
    static QString versionText();

    // The tab rows' selection rule: an empty selection (the selected row
    // deselected) is ignored, the current tab writes nothing, any other tab
    // is written to the model.
    void selectTab(std::optional<WorkspaceTab> tab);

    // The expansion of the highlight-filter and recent-scans groups (both
    // collapsed when the view is made).
    bool filtersExpanded() const;
    void setFiltersExpanded(bool expanded);
    bool recentsExpanded() const;
    void setRecentsExpanded(bool expanded);
    // True from a press on Empty until the model reports that the emptying
    // ended, whatever its outcome (a declined confirmation included).
    bool isEmptyingTrash() const { return emptyingTrash_; }

    // --- What the list shows (for the main window's tests and this view's) ---

    // The object names of the sections present, top to bottom: "scanSection",
    // "volumesSection", "workspaceSection", "storageSection",
    // "highlightSection", "recentsSection".
    QStringList presentSections() const;
    const std::vector<SidebarRow*>& scanRows() const { return scanRows_; }
    const std::vector<VolumeRow*>& volumeRows() const { return volumeRows_; }
    SymbolTitleRow* tabRow(WorkspaceTab tab) const;
    // The Explore row's badge text; empty while it shows no badge.
    QString exploreBadgeText() const;
    // Null until the startup volume is first known.
    StorageSummary* storage() const { return storage_; }
    const std::vector<QCheckBox*>& filterToggles() const { return filterToggles_; }
    // The filter count pill's text; empty while it is not shown.
    QString filterCountText() const;
    Pill* filterCountPill() const { return filterCount_; }
    const std::vector<SidebarRow*>& recentRows() const { return recentRows_; }
    Pill* fullDiskAccessPill() const { return fdaPill_; }
    QString fullDiskAccessText() const;
    QString versionLine() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    SidebarView(AppModel* model, AppCommands* commands, FileActions* fileActions, QWidget* parent);
    QWidget* makeSection(const char* objectName, const QString& header, QVBoxLayout*& rows);
    void buildScanSection();
    void buildVolumesSection();
    void buildWorkspaceSection();
    void buildStorageSection();
    void buildHighlightSection();
    void buildRecentsSection();
    void buildFooter(QVBoxLayout* outer);

    void updateVolumes();
    void updateTabHighlight();
    void updateExploreBadge();
    void updateStorage();
    void updateTrash();
    void updateFilters();
    void updateRecents();
    void updateRecentCaptions();
    void updateFullDiskAccess();
    void emptyTrash();
    void setEmptyingTrash(bool emptying);

    QPointer<AppModel> model_;
    // The scan rows' commands and the file actions of the access pill (may
    // be null).
    AppCommands* commands_ = nullptr;
    FileActions* fileActions_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    std::array<QWidget*, 6> sections_{};

    std::vector<SidebarRow*> scanRows_;
    QVBoxLayout* volumeList_ = nullptr;
    std::vector<VolumeRow*> volumeRows_;
    std::vector<SymbolTitleRow*> tabRows_;
    Pill* exploreBadge_ = nullptr;
    QVBoxLayout* storageRows_ = nullptr;
    StorageSummary* storage_ = nullptr;
    DisclosureGroup* filters_ = nullptr;
    Pill* filterCount_ = nullptr;
    std::vector<QCheckBox*> filterToggles_;
    DisclosureGroup* recents_ = nullptr;
    QVBoxLayout* recentList_ = nullptr;
    std::vector<SidebarRow*> recentRows_;
    std::vector<style::Label*> recentCaptions_;
    Pill* fdaPill_ = nullptr;
    style::Label* version_ = nullptr;
    bool emptyingTrash_ = false;
};

}  // namespace tarnwick
