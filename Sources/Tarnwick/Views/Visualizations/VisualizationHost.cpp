/*
 * Shows one visualization widget beneath a strip of controls and keeps both in step with the
 * models. The controls write to the settings mirrors, and the mirrors' change signals set the
 * controls, so the mirrors hold the state. A new focus is handed to the existing widget, while a
 * new mode or a scan entering or leaving the complete state goes through rebuildContent, which
 * deletes the widget and makes another from the `kVisualizations` table. Without a focus or a
 * complete scan, rebuildContent leaves `content_` null, and the handlers read that as nothing
 * shown.
 */
#include "Tarnwick/Views/Visualizations/VisualizationHost.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/EnvironmentModel.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Divider.h"
#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Tarnwick/Views/Components/SegmentedControl.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Symbols.h"
#include "Tarnwick/Views/Components/Theme.h"
#include "Tarnwick/Views/Visualizations/BarsView.h"
#include "Tarnwick/Views/Visualizations/FileTableView.h"
#include "Tarnwick/Views/Visualizations/FoldersView.h"
#include "Tarnwick/Views/Visualizations/IcicleView.h"
#include "Tarnwick/Views/Visualizations/SunburstView.h"
#include "Tarnwick/Views/Visualizations/TreemapView.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {

namespace {

constexpr int kPickerWidth = 190;

// The vertical divider between the focus block and the picker.
class VerticalDivider final : public QWidget {
  public:
    explicit VerticalDivider(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(1, 18); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), style::quaternary(palette()));
    }
};

}  // namespace

VisualizationHost::VisualizationHost(AppContext& context, const VisualizationParts& parts, QWidget* parent)
    : QWidget(parent), context_(context), parts_(parts) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(16, 8, 16, 8);
    strip->setSpacing(12);

    auto* modeBlock = new QVBoxLayout;
    modeBlock->setSpacing(1);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    modeIcon_ = new QLabel(this);
    modeIcon_->setFixedSize(13, 13);
    // Created without a parent; it gets one when the strip's layout is installed on `stripRow`
    // below.
    modeTitle_ = new style::Label(QString(), style::font(12, QFont::DemiBold));
    titleRow->addWidget(modeIcon_);
    titleRow->addWidget(modeTitle_);
    titleRow->addStretch(1);
    modeBlock->addLayout(titleRow);
    // The description gives way first when the window is narrow: elided,
    // with the whole sentence as its tooltip.
    modeDescription_ = new ElidedLabel(QString(), style::font(10.5), style::Tone::secondary);
    modeDescription_->setElideMode(Qt::ElideRight);
    modeDescription_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // An explicit minimum replaces the label's own minimum hint in the layout. The text can thus
    // elide down to 24 before the strip has to scroll.
    modeDescription_->setMinimumWidth(24);
    modeBlock->addWidget(modeDescription_);
    // The mode block takes the room the other parts leave, so the
    // description shows whole wherever it fits.
    strip->addLayout(modeBlock, 1);

    auto* focusBlock = new QHBoxLayout;
    focusBlock->setSpacing(4);
    focusSize_ = new style::Label(QString(), style::font(13, QFont::Bold));
    focusName_ = new ElidedLabel(QString(), style::font(10.5), style::Tone::secondary);
    focusName_->setElideMode(Qt::ElideRight);
    focusName_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    focusName_->setMinimumWidth(24);
    focusBlock->addWidget(focusSize_);
    focusBlock->addWidget(focusName_, 1);
    strip->addLayout(focusBlock, 0);

    strip->addWidget(new VerticalDivider(this));

    colorPicker_ = new SegmentedControl(this);
    // Segment n is row n of the table. The handler below indexes the table with the segment, while
    // setCurrentIndex gets the enumerator's number, so the enumerators must count from 0 in the
    // table's order.
    for (const auto& info : caseTable<ColorMode>()) colorPicker_->addSegment(utf8Text(info.title));
    colorPicker_->setFixedWidth(kPickerWidth);
    colorPicker_->setToolTip(QStringLiteral("How the visualization picks its colours"));
    connect(colorPicker_, &SegmentedControl::segmentChosen, this, [this](int index) {
        parts_.mirrors.setColorMode(caseTable<ColorMode>()[static_cast<std::size_t>(index)].value);
    });
    strip->addWidget(colorPicker_);

    labelsToggle_ = new QToolButton(this);
    labelsToggle_->setCheckable(true);
    labelsToggle_->setAutoRaise(true);
    labelsToggle_->setToolTip(QStringLiteral("Draw labels on visualisations"));
    labelsToggle_->setAccessibleName(QStringLiteral("Labels"));
    // `toggled` also fires when code changes the state, not only on a click; that is why the
    // places that copy the mirror into the button block its signals.
    connect(labelsToggle_, &QToolButton::toggled, this, [this](bool on) { parts_.mirrors.setShowLabels(on); });
    strip->addWidget(labelsToggle_);
    // On a narrow window the strip scrolls sideways rather than widening the
    // window past the screen.
    auto* stripRow = new QWidget;
    // Installing the layout makes `stripRow` the parent of the widgets in it, including those
    // first created with the host as parent, so they scroll along with the row.
    stripRow->setLayout(strip);
    auto* stripScroll = new QScrollArea(this);
    stripScroll->setFrameShape(QFrame::NoFrame);
    // The row stretches to the viewport while there is room, and keeps its minimum width and
    // scrolls once the viewport is narrower.
    stripScroll->setWidgetResizable(true);
    stripScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    stripScroll->viewport()->setAutoFillBackground(false);
    stripScroll->setWidget(stripRow);
    // An ignored width policy keeps the strip's own width out of the column's minimum, which is
    // what lets the window become narrower than the strip.
    stripScroll->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Vertical scrolling is off, so the height must hold the whole row. It is measured once, after
    // the strip's widgets are in place; a control added to the strip after this line would not be
    // counted.
    stripScroll->setFixedHeight(stripRow->sizeHint().height());
    column->addWidget(stripScroll);

    column->addWidget(new Divider(this));

    contentLayout_ = new QVBoxLayout;
    contentLayout_->setSpacing(0);
    column->addLayout(contentLayout_, 1);

    // Both icons are rendered in colours picked at drawing time, so a palette change has to draw
    // them again.
    style::followPalette(this, [this] {
        refreshSymbol();
        labelsToggle_->setIcon(Symbols::icon("textformat", style::primary(palette())));
    });

    connect(&parts_.navigation, &NavigationModel::vizModeChanged, this, [this] {
        refreshStrip();
        rebuildContent();
    });
    connect(&parts_.navigation, &NavigationModel::focusChanged, this, [this] {
        refreshFocus();
        // Without a focus, rebuildContent deletes the widget and stops there, leaving the area
        // empty.
        if (!parts_.navigation.focus()) {
            rebuildContent();
            return;
        }
        // A missing widget is created with the new focus already set. An existing one is kept and
        // only told the folder, which spares building the view anew. The canvas branch covers the
        // classes derived from VisualizationCanvas; a new view outside that class needs a branch
        // of its own here, or it would go on showing the old folder.
        if (content_ == nullptr) {
            rebuildContent();
        } else if (auto* canvas = qobject_cast<VisualizationCanvas*>(content_)) {
            canvas->setFocusNode(parts_.navigation.focus());
        } else if (auto* table = qobject_cast<FileTableView*>(content_)) {
            table->setFocusNode(parts_.navigation.focus());
        } else if (auto* icicle = qobject_cast<IcicleView*>(content_)) {
            icicle->setFocusNode(parts_.navigation.focus());
        } else if (auto* bars = qobject_cast<BarsView*>(content_)) {
            bars->setFocusNode(parts_.navigation.focus());
        } else if (auto* folders = qobject_cast<FoldersView*>(content_)) {
            folders->setFocusNode(parts_.navigation.focus());
        }
    });
    // The strip's size and name are computed text, so they are read again on these signals
    // although the focus itself stays the same.
    connect(&parts_.cleanup, &CleanupQueue::removedNodesChanged, this, &VisualizationHost::refreshFocus);
    connect(&parts_.environment, &EnvironmentModel::bootVolumeChanged, this, &VisualizationHost::refreshFocus);
    connect(&parts_.mirrors, &SettingsMirrors::sizeModeChanged, this, &VisualizationHost::refreshFocus);
    connect(&parts_.scanRoad, &ScanRoad::scanStateChanged, this, [this] {
        // A scan that leaves the complete state drops the shown tree.
        const bool complete = parts_.scanRoad.scanState().kind() == ScanState::Kind::complete;
        // Acts only when the scan state and the content disagree. Progress during a scan with
        // nothing shown rebuilds nothing, and a complete state with a widget in place keeps that
        // widget.
        if ((!complete && content_ != nullptr) || (complete && content_ == nullptr)) rebuildContent();
        refreshFocus();
    });
    connect(&parts_.mirrors, &SettingsMirrors::colorModeChanged, this,
            [this] { colorPicker_->setCurrentIndex(static_cast<int>(parts_.mirrors.colorMode())); });
    connect(&parts_.mirrors, &SettingsMirrors::showLabelsChanged, this, [this] {
        // Without the blocker, setChecked would emit `toggled` and write the value straight back
        // to the mirrors it came from.
        const QSignalBlocker block(labelsToggle_);
        labelsToggle_->setChecked(parts_.mirrors.showLabels());
    });

    // The connections above report changes only, so the starting values are read here once. The
    // strip is filled before the first widget is made.
    colorPicker_->setCurrentIndex(static_cast<int>(parts_.mirrors.colorMode()));
    {
        const QSignalBlocker block(labelsToggle_);
        labelsToggle_->setChecked(parts_.mirrors.showLabels());
    }
    refreshStrip();
    refreshFocus();
    rebuildContent();
}

VisualizationHost::~VisualizationHost() = default;

void VisualizationHost::refreshSymbol() {
    const auto& info = caseInfo(parts_.navigation.vizMode());
    modeIcon_->setPixmap(Symbols::pixmap(info.symbolName, 13, Theme::accentEnd(), devicePixelRatioF()));
}

void VisualizationHost::refreshStrip() {
    const auto& info = caseInfo(parts_.navigation.vizMode());
    modeTitle_->setText(utf8Text(info.title));
    modeDescription_->setText(utf8Text(info.description));
    refreshSymbol();
}

void VisualizationHost::refreshFocus() {
    const NodeRef& focus = parts_.navigation.focus();
    const bool complete = parts_.scanRoad.scanState().kind() == ScanState::Kind::complete;
    // A focus alone is not enough, as it can still be set when the scan has left the complete
    // state. Both texts are emptied, so no figure of the old tree stays on the strip.
    if (!focus || !complete) {
        focusSize_->clear();
        focusName_->setText(QString());
        return;
    }
    focusSize_->setText(utf8Text(ByteFormatter::string(parts_.measure.size(*focus), "0 bytes")));
    // Reads on from the size before it: a folder shown as "Photos" gives "in Photos".
    focusName_->setText(QStringLiteral("in ") + utf8Text(parts_.measure.displayName(*focus)));
}

namespace {

// Gives each view class a function of one and the same signature, so the table can hold plain
// function pointers. A view fits if it can be constructed from context, parts, focus and parent;
// the parent then owns the widget.
template <typename View>
QWidget* makeVisualization(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent) {
    return new View(context, parts, std::move(focus), parent);
}

// One row per visualization, in the enumeration's order: its view, and
// whether the host pads it (the canvases) or lets it reach the edges (the
// lists).
struct VisualizationRow {
    VizMode mode;
    QWidget* (*make)(AppContext& context, const VisualizationParts& parts, NodeRef focus, QWidget* parent);
    bool padded;
};
constexpr std::array<VisualizationRow, kVizModeCount> kVisualizations{{
    {VizMode::treemap, &makeVisualization<TreemapView>, true},
    {VizMode::sunburst, &makeVisualization<SunburstView>, true},
    {VizMode::icicle, &makeVisualization<IcicleView>, true},
    {VizMode::bars, &makeVisualization<BarsView>, false},
    {VizMode::table, &makeVisualization<FileTableView>, false},
    {VizMode::folders, &makeVisualization<FoldersView>, false},
}};
// rebuildContent picks a row by caseIndex and calls `make` without a null test. A row out of place
// would show the wrong view, and a missing one would leave a null pointer in the array.
static_assert(hasOneRowPerCase(kVisualizations, &VisualizationRow::mode));

}  // namespace

// Both the way to show a view and the way to clear it: the old widget always goes, and a new one
// comes only with a focus and a complete scan.
void VisualizationHost::rebuildContent() {
    if (content_ != nullptr) {
        contentLayout_->removeWidget(content_);
        // Deleted at once, not later, so the old view's destructor has run before the next view is
        // made. A canvas clears the hover it published there, and must not do so after its
        // successor has published one.
        delete content_;
        // The signal handlers test this pointer, and the early return below must leave it null.
        content_ = nullptr;
    }
    shownMode_ = parts_.navigation.vizMode();
    const NodeRef focus = parts_.navigation.focus();
    const bool complete = parts_.scanRoad.scanState().kind() == ScanState::Kind::complete;
    if (!focus || !complete) return;

    const VisualizationRow& row = kVisualizations[caseIndex(shownMode_)];
    // Set on each rebuild because the layout outlives the views: going from the treemap to the
    // table takes the margins from 8 back to 0.
    contentLayout_->setContentsMargins(row.padded ? QMargins(8, 8, 8, 8) : QMargins());
    content_ = row.make(context_, parts_, focus, this);
    contentLayout_->addWidget(content_, 1);
}

QString VisualizationHost::modeTitle() const { return modeTitle_->text(); }
QString VisualizationHost::modeDescription() const {
    return modeDescription_->text();
}
QString VisualizationHost::focusSizeText() const { return focusSize_->text(); }
QString VisualizationHost::focusNameText() const { return focusName_->text(); }
// While nothing is shown, these are still the margins of the last view made, since rebuildContent
// returns before it touches them.
QMargins VisualizationHost::contentMargins() const { return contentLayout_->contentsMargins(); }

}  // namespace tarnwick
