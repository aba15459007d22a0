// VisualizationHost: the frame around the Explore screen's visualization: a
// one-line strip that names the mode and describes it, states the focused
// folder's size and name, and offers the colour picker and the labels
// toggle; a divider; then the view that the model's visualization mode names,
// for the model's focus. The view is made anew on every mode change; a focus
// change hands the same view the new folder.
#pragma once

#include <QWidget>

#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Views/Visualizations/VisualizationParts.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tarnwick {

class ElidedLabel;
class SegmentedControl;
struct AppContext;

namespace style {
class Label;
}

class VisualizationHost : public QWidget {
    Q_OBJECT
  public:
    VisualizationHost(AppContext& context, const VisualizationParts& parts, QWidget* parent = nullptr);
    ~VisualizationHost() override;

    // The view shown now (null while there is no focus).
    QWidget* contentView() const { return content_; }
    // The strip's parts.
    QString modeTitle() const;
    QString modeDescription() const;
    QString focusSizeText() const;
    QString focusNameText() const;
    SegmentedControl* colorPicker() const { return colorPicker_; }
    QToolButton* labelsToggle() const { return labelsToggle_; }
    // The margins around the content view.
    QMargins contentMargins() const;

  private:
    void rebuildContent();
    void refreshStrip();
    void refreshFocus();
    void refreshSymbol();

    AppContext& context_;
    VisualizationParts parts_;
    QLabel* modeIcon_;
    style::Label* modeTitle_;
    ElidedLabel* modeDescription_;
    style::Label* focusSize_;
    ElidedLabel* focusName_;
    SegmentedControl* colorPicker_;
    QToolButton* labelsToggle_;
    QVBoxLayout* contentLayout_;
    QWidget* content_ = nullptr;
    VizMode shownMode_ = VizMode::treemap;
};

}  // namespace tarnwick
