// ExploreView: the screen of the Explore tab. It follows the model's scan
// state with one face each: the idle hero (`IdleHeroView`) before a scan or
// after a cancelled one, the live figures of a running scan (`ScanningView`),
// the failure message (`ScanFailedView`), and for a complete scan with a
// focus the result layout: the visualization of the focused folder beside the
// inspector, over the cleanup bar while anything is queued.
#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"
#include "TarnwickCore/System/DiskInfo.h"

class QHBoxLayout;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tarnwick {

class AppModel;
class CleanupBar;
class CleanupQueue;
class Divider;
class EmptyStateView;
class EnvironmentModel;
class InspectorView;
class LinkIndexBuilds;
class NavigationModel;
class ProgressCard;
class ScanRoad;
class SettingsMirrors;
struct AppContext;

namespace style {
class Label;
}

// The widget that shows the focused folder in the result layout. The one
// place the visualization is made. GUI thread.
QWidget* makeVisualizationSlot(AppContext& context, const VisualizationParts& parts, QWidget* parent);

// A mounted volume as a capsule: its symbol, name and used size; pressing it
// scans the volume.
class VolumeCard : public QPushButton {
    Q_OBJECT
  public:
    VolumeCard(const VolumeInfo& volume, QWidget* parent = nullptr);

    const VolumeInfo& volume() const { return volume_; }
    // The used size as shown.
    QString usedText() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    VolumeInfo volume_;
};

// The face before a scan: the product, the scan buttons and the volumes.
class IdleHeroView : public QWidget {
    Q_OBJECT
  public:
    IdleHeroView(ScanRoad& scanRoad, EnvironmentModel& environment, QWidget* parent = nullptr);

    QPushButton* homeButton() const { return home_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* fullButton() const { return full_; }
    // The volume cards in their order; empty when the block is absent.
    std::vector<VolumeCard*> volumeCards() const { return cards_; }
    // Whether the volumes block shows.
    bool showsVolumes() const;
    // The network-share line, or empty when absent.
    QString networkLine() const;

    // "<n> network share(s) mounted — scan one from the sidebar."
    static QString networkText(std::size_t count);

    // The tile's square (without its shadow's margin) and the title's box,
    // in the view's coordinates.
    QRect tileSquare() const;
    QRect titleBox() const;

  private:
    void updateVolumes();

    ScanRoad& scanRoad_;
    EnvironmentModel& environment_;
    QWidget* tile_;
    QWidget* title_;
    QPushButton* home_;
    QPushButton* choose_;
    QPushButton* full_;
    QWidget* volumesBlock_;
    QHBoxLayout* cardRow_;
    style::Label* network_;
    std::vector<VolumeCard*> cards_;
};

// The face of a running scan: the progress card and five live figures.
class ScanningView : public QWidget {
    Q_OBJECT
  public:
    ScanningView(ScanRoad& scanRoad, SettingsMirrors& mirrors, QWidget* parent = nullptr);

    // The card's width where the view has room for it.
    static constexpr int kCardWidth = 520;

    ProgressCard* card() const { return card_; }
    // The figure under `label` ("Files", "Folders", "Size", "Elapsed", "Rate").
    QString figure(const QString& label) const;

    // "<whole files per second>/s" with the locale's grouping.
    static QString rateText(double filesPerSecond);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();

    ScanRoad& scanRoad_;
    SettingsMirrors& mirrors_;
    ProgressCard* card_;
    std::vector<std::pair<QString, style::Label*>> figures_;
};

// The face of a failed scan: the message with "Try Again" and "Choose Folder".
class ScanFailedView : public QWidget {
    Q_OBJECT
  public:
    explicit ScanFailedView(ScanRoad& scanRoad, QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QPushButton* chooseButton() const { return choose_; }

  private:
    ScanRoad& scanRoad_;
    EmptyStateView* state_;
    QPushButton* tryAgain_;
    QPushButton* choose_;
};

// The result layout of a complete scan: the visualization with the inspector
// at its right (both following `inspectorVisible`), over the cleanup bar
// while the de-duplicated queue is not empty. GUI thread.
class ResultLayout : public QWidget {
    Q_OBJECT
  public:
    // `context.model` goes only to the cleanup bar and the inspector, which
    // call the model's Trash actions; `parts` to the visualization.
    ResultLayout(AppContext& context, const VisualizationParts& parts, QWidget* parent = nullptr);

    QWidget* visualization() const { return visualization_; }
    // The inspector, or null while it is hidden.
    InspectorView* inspector() const;
    // The shown bar, or null.
    CleanupBar* cleanupBar() const;

  private:
    void updateInspector();
    void updateBar();

    AppContext& context_;
    NavigationModel& navigation_;
    CleanupQueue& cleanup_;
    QWidget* visualization_;
    Divider* inspectorLine_;
    InspectorView* inspector_;
    QVBoxLayout* stack_;
    Divider* barLine_ = nullptr;
    QPointer<CleanupBar> bar_;
};

// The screen. GUI thread.
class ExploreView : public QWidget {
    Q_OBJECT
  public:
    enum class Face { idle, scanning, failed, result };

    // The parts the screen and its faces read.
    struct Parts {
        ScanRoad& scanRoad;
        NavigationModel& navigation;
        CleanupQueue& cleanup;
        SettingsMirrors& mirrors;
        EnvironmentModel& environment;
        // The model's Trash action, for the visualizations' menus.
        std::function<void(const NodeRef&)> trash;
        // The model's link index builds, for the visualizations.
        LinkIndexBuilds& linkIndexBuilds;
    };

    ExploreView(AppContext& context, Parts parts, QWidget* parent = nullptr);

    // The face of a scan state: a complete scan without a focus shows the
    // idle hero.
    static Face faceFor(const ScanState& state, bool hasFocus);

    Face face() const { return face_; }
    ScanningView* scanningView() const { return scanning_; }
    ScanFailedView* failedView() const { return failed_; }
    // The result layout while it shows, else null.
    ResultLayout* resultLayout() const { return result_; }

  private:
    void updateFace();

    AppContext& context_;
    Parts parts_;
    QStackedLayout* faces_;
    IdleHeroView* idle_;
    ScanningView* scanning_;
    ScanFailedView* failed_;
    ResultLayout* result_ = nullptr;
    Face face_ = Face::idle;
};

}  // namespace tarnwick
