/*
 * Turns model signals, resizes and pointer events into rebuilds and repaints. A signal or resize
 * goes to refreshKey, which compares layout keys and schedules a zero-delay rebuild; that either
 * hands work to `task_` or calls the view's own rebuild on the GUI thread. Both routes end in
 * `pixmap_`, which paintEvent draws beneath the overlay. `revision_` moves with the layout and
 * `pixmapValid_` with the rendering, so a labels change can redraw without a new layout. Moves and
 * clicks pass through the view's hitTest and end in the navigation model.
 */
#include "Tarnwick/Views/Visualizations/VisualizationCanvas.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>

#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Models/CleanupQueue.h"
#include "Tarnwick/Models/HighlightFilter.h"
#include "Tarnwick/Models/ModelTypes.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Models/SettingsMirrors.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Visualizations/NodeInteraction.h"

namespace tarnwick {

namespace {

// Empties `pixmap` and lets its pixels go on a worker: a window-sized
// rendering is megabytes, and handing them back to the system takes the GUI
// thread milliseconds. On the raster platform the image shares the pixmap's
// pixels, so the worker holds the last reference.
void releaseOffGuiThread(QPixmap& pixmap) {
    if (pixmap.isNull()) return;
    QImage pixels = pixmap.toImage();
    // The pixmap drops its share before the image is handed over; otherwise the GUI thread could
    // hold the last reference and free the pixels itself.
    pixmap = QPixmap();
    releaseInBackground(std::move(pixels));
}

}  // namespace

VisualizationCanvas::VisualizationCanvas(AppContext& context, const VisualizationParts& parts, NodeRef focus,
                                         QWidget* parent)
    : VisualizationCanvas(context, parts, std::move(focus), nullptr, parent) {}

VisualizationCanvas::VisualizationCanvas(AppContext& context, const VisualizationParts& parts, NodeRef focus,
                                         QWidget* cardHost, QWidget* parent)
    : QWidget(parent), context_(context), parts_(parts), focus_(std::move(focus)) {
    // Without tracking, Qt sends move events only while a button is held, and the hover would not
    // follow the pointer.
    setMouseTracking(true);
    // The cached picture starts out transparent, so Qt must still paint the background behind it.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    interaction_ = new NodeInteraction(context_, parts_, this, cardHost);

    clickTimer_ = new QTimer(this);
    clickTimer_->setSingleShot(true);
    clickTimer_->setInterval(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    connect(clickTimer_, &QTimer::timeout, this, [this] { singleClick(pendingClick_); });

    // These signals only ask for a key comparison. One whose value the view leaves out of its
    // layoutKey therefore costs no rebuild.
    for (auto signal : {&NavigationModel::focusChanged, &NavigationModel::enabledFiltersChanged}) {
        connect(&parts_.navigation, signal, this, &VisualizationCanvas::refreshKey);
    }
    connect(&parts_.cleanup, &CleanupQueue::removedNodesChanged, this, &VisualizationCanvas::refreshKey);
    for (auto signal : {&SettingsMirrors::sizeModeChanged, &SettingsMirrors::treemapDepthChanged,
                        &SettingsMirrors::colorModeChanged}) {
        connect(&parts_.mirrors, signal, this, &VisualizationCanvas::refreshKey);
    }
    // The selection is drawn by the overlay, so a repaint is enough and the cached pixmap stays
    // valid.
    connect(&parts_.navigation, &NavigationModel::selectionChanged, this, qOverload<>(&QWidget::update));
    connect(&parts_.scanRoad, &ScanRoad::scanStateChanged, this, &VisualizationCanvas::scanStateChanged);
    // The aggregate grey comes from the palette: a new palette, a new picture.
    style::followPalette(this, [this] {
        // The rebuild is scheduled directly instead of through refreshKey, which would find the
        // same key and return. Before the first rebuild there is no coloured layout to replace, so
        // marking the pixmap stale is enough.
        if (revision_ > 0) {
            scheduleRebuild();
        } else {
            invalidatePicture();
        }
    });
}

VisualizationCanvas::~VisualizationCanvas() {
    // What this view published as hovered goes with it.
    if (hovered_ && parts_.navigation.hover()->node().get() == hovered_.get()) parts_.navigation.hover()->clear();
}

// Folders are compared by identity, not by name. A null focus is only stored: refreshKey returns
// early on it, and the picture on screen stays.
void VisualizationCanvas::setFocusNode(NodeRef focus) {
    if (focus.get() == focus_.get()) return;
    focus_ = std::move(focus);
    refreshKey();
}

// An address alone would not identify a folder, since a freed node's address can be handed out
// again; the serial in front tells such nodes apart. Serial 3 at address 4096 gives "3:4096".
QString VisualizationCanvas::focusKeyField() const {
    if (!focus_) return QStringLiteral("0:0");
    return QStringLiteral("%1:%2")
        .arg(focus_->scanSerial())
        .arg(reinterpret_cast<quintptr>(focus_.get()));
}

// With the focus "3:4096", the fields "800x600" and "size", and a removed count of 2, the key is
// "3:4096|800x600|size|2". The last field makes a removal change the key even when everything else
// holds.
QString VisualizationCanvas::composeKey(const QStringList& fields) const {
    QStringList all;
    all.reserve(fields.size() + 2);
    all << focusKeyField();
    all << fields;
    all << QString::number(parts_.cleanup.removedNodesChangeCount());
    return all.join(QLatin1Char('|'));
}

QString VisualizationCanvas::sizeModeField() const { return utf8Text(rawValue(parts_.mirrors.sizeMode())); }

QString VisualizationCanvas::colorModeField() const { return utf8Text(rawValue(parts_.mirrors.colorMode())); }

QString VisualizationCanvas::filtersField() const {
    QStringList filters;
    for (const std::string& id : parts_.navigation.enabledFilters()) filters << utf8Text(id);
    // Sorting keeps the key the same in whatever order the model lists the ids: "b", "a" and "a",
    // "b" both give "a,b".
    filters.sort();
    return filters.join(QLatin1Char(','));
}

std::function<bool(const NodeRef&)> VisualizationCanvas::highlightTest() const {
    if (parts_.navigation.enabledFilters().empty()) return {};
    NavigationModel* navigation = &parts_.navigation;
    // The test asks the model's index at each call instead of taking a copy, so it must be used on
    // the GUI thread and while the navigation model lives.
    return [navigation](const NodeRef& node) { return navigation->highlightIndex().isHighlighted(node); };
}

// Until a view calls this, `showLabels_` stays false. Call it once per view, as each call adds
// another connection.
void VisualizationCanvas::followShowLabels() {
    showLabels_ = parts_.mirrors.showLabels();
    connect(&parts_.mirrors, &SettingsMirrors::showLabelsChanged, this, [this] {
        if (showLabels_ == parts_.mirrors.showLabels()) return;
        showLabels_ = parts_.mirrors.showLabels();
        invalidatePicture();
    });
}

void VisualizationCanvas::setDoubleClickInterval(int milliseconds) { clickTimer_->setInterval(milliseconds); }

void VisualizationCanvas::refreshKey() {
    if (!focus_) return;
    const QString key = layoutKey(size());
    if (key == key_) return;
    // The key is stored when the rebuild is requested, not when it finishes. If the view then
    // declines the size, only a different key brings the next attempt.
    key_ = key;
    scheduleRebuild();
}

void VisualizationCanvas::scheduleRebuild() {
    if (rebuildScheduled_) return;
    rebuildScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag doubles as a cancel switch, since the pending shot itself is not withdrawn.
        // When flushRebuild or scanStateChanged has cleared it, the shot does nothing. Three key
        // changes before the shot fires still make one rebuild.
        if (rebuildScheduled_) runRebuild();
    });
}

void VisualizationCanvas::flushRebuild() {
    if (rebuildScheduled_ || task_.isRunning()) rebuildNow();
}

void VisualizationCanvas::runRebuild() {
    rebuildScheduled_ = false;
    if (!focus_) return;
    // A large folder's layout and picture take longer than a frame: where
    // the view can, they are made on a worker, and the picture on screen
    // stays until the new one arrives. The highlight index answers on the
    // GUI thread only: a picture with a filter enabled is made there.
    const bool highlights = !parts_.navigation.enabledFilters().empty();
    // An empty PictureWork tests false, so an enabled filter and a view that offers no work both
    // fall through to rebuildNow.
    if (PictureWork work = highlights ? PictureWork() : prepareRebuild(QSizeF(size()))) {
        startRebuild(std::move(work));
        return;
    }
    rebuildNow();
}

void VisualizationCanvas::rebuildNow() {
    rebuildScheduled_ = false;
    // This rebuild takes the place of whatever the worker was making, so the worker is stopped
    // first. If the view returns false, the old pixmap stays valid and on screen.
    task_.stop();
    if (!focus_) return;
    if (rebuild(QSizeF(size()))) {
        invalidatePicture();
    }
}

void VisualizationCanvas::startRebuild(PictureWork work) {
    struct Rendered {
        std::unique_ptr<PreparedPicture> picture;
        QImage image;
    };
    const qreal ratio = devicePixelRatioF();
    const QSizeF current(size());
    const bool labels = showLabels_;
    // The number nextRevision will give when the result is adopted: at revision 4 the worker
    // builds picture 5, and the adoption moves the counter to 5.
    const std::int64_t revision = revision_ + 1;
    // Points to device pixels: 800 by 600 at ratio 1.5 gives 1200 by 900. An empty size becomes 1
    // by 1, because a painter cannot open on a null image.
    const auto pixelsOf = [ratio](QSizeF points) { return (points * ratio).toSize().expandedTo(QSize(1, 1)); };
    task_.start(
        [work = std::move(work), ratio, current, labels, revision, pixelsOf](std::stop_token stop) {
            Rendered rendered{work(revision), QImage()};
            // A stop between layout and rendering skips the painting. The image then stays null
            // with size 0 by 0, which can't equal the minimum of 1 by 1 that the size test below
            // compares with.
            if (stop.stop_requested() || !rendered.picture) return rendered;
            // Painting into an image is safe on any thread, and the picture
            // is rendered here as `picture()` would render it.
            rendered.image = QImage(pixelsOf(rendered.picture->canvasSize(current)), QImage::Format_ARGB32_Premultiplied);
            rendered.image.setDevicePixelRatio(ratio);
            // A new QImage holds uninitialized pixels.
            rendered.image.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image is moved out with the result.
                QPainter painter(&rendered.image);
                painter.setRenderHint(QPainter::Antialiasing);
                rendered.picture->paint(painter, labels);
            }
            return rendered;
        },
        [this, labels, ratio, pixelsOf](Rendered rendered) {
            if (!rendered.picture) return;
            // The hover names an item of the old layout, so it is cleared before the new items
            // come in.
            nextRevision();
            adoptPicture(*rendered.picture);
            releaseInBackground(std::shared_ptr<PreparedPicture>(std::move(rendered.picture)));
            // The rendering serves while the labels and the size it was made
            // for still hold; otherwise the picture is rendered again here.
            if (labels == showLabels_ && ratio == devicePixelRatioF() &&
                rendered.image.size() == pixelsOf(QSizeF(size()))) {
                releaseOffGuiThread(pixmap_);
                pixmap_ = QPixmap::fromImage(std::move(rendered.image));
                pixmapValid_ = true;
                // Counted on adoption, so a rendering that is thrown away is not counted.
                ++pictureRenders_;
                update();
            } else {
                invalidatePicture();
            }
        });
}

std::int64_t VisualizationCanvas::nextRevision() {
    clearHover();
    return ++revision_;
}

// Resets and publishes the hover but asks for no repaint itself; callers that need one follow up
// with update.
void VisualizationCanvas::clearHover() {
    hovered_.reset();
    hoverPoint_.reset();
    hoveredAggregateId_ = -1;
    publishHover();
}

// Only marks the pixmap stale. The rendering waits for the next call of picture, so several calls
// in a row cost one.
void VisualizationCanvas::invalidatePicture() {
    pixmapValid_ = false;
    update();
}

const QPixmap& VisualizationCanvas::picture() {
    if (!pixmapValid_) {
        const qreal ratio = devicePixelRatioF();
        releaseOffGuiThread(pixmap_);
        pixmap_ = QPixmap((QSizeF(size()) * ratio).toSize().expandedTo(QSize(1, 1)));
        pixmap_.setDevicePixelRatio(ratio);
        pixmap_.fill(Qt::transparent);
        QPainter painter(&pixmap_);
        painter.setRenderHint(QPainter::Antialiasing);
        paintPicture(painter);
        pixmapValid_ = true;
        ++pictureRenders_;
    }
    return pixmap_;
}

void VisualizationCanvas::paintEvent(QPaintEvent*) {
    const QPixmap& main = picture();
    QPainter painter(this);
    painter.drawPixmap(QPointF(0, 0), main);
    painter.setRenderHint(QPainter::Antialiasing);
    paintOverlay(painter);
}

void VisualizationCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshKey();
}

void VisualizationCanvas::hoverAt(QPointF point) {
    hoverPoint_ = point;
    const Hit hit = hitTest(point);
    bool changed = false;
    if (hit.node.get() != hovered_.get()) {
        hovered_ = hit.node;
        changed = true;
    }
    // Aggregates carry no node, so the id is what tells two of them apart: moving from aggregate 7
    // to aggregate 9 leaves the node null but still counts as a change. The point is published on
    // each move, while a repaint follows only a change of item.
    const std::int64_t aggregateId = hit.aggregate ? hit.itemId : -1;
    if (aggregateId != hoveredAggregateId_) {
        hoveredAggregateId_ = aggregateId;
        changed = true;
    }
    publishHover();
    if (changed) update();
}

void VisualizationCanvas::publishHover() {
    parts_.navigation.hover()->setNode(hovered_);
    parts_.navigation.hover()->setPoint(hoverPoint_);
    // The card sits on the card host: hand it the pointer in the host's
    // coordinates (for a scrolled canvas, the content point minus the scroll
    // offset), while hit testing stays in the canvas's own.
    std::optional<QPointF> cardPoint = hoverPoint_;
    QWidget* host = interaction_->cardHost();
    // mapTo requires the host to be an ancestor of the canvas. With the canvas scrolled down by
    // 300, a pointer at y 350 lands at y 50 in the host.
    if (cardPoint && host != this) cardPoint = mapTo(host, *cardPoint);
    interaction_->setHover(hovered_, cardPoint, hoveredAggregateId_ >= 0);
    hoverChanged();
}

void VisualizationCanvas::mouseMoveEvent(QMouseEvent* event) { hoverAt(event->position()); }

void VisualizationCanvas::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Read before clearHover wipes it, so leaving an empty spot costs no repaint.
    const bool had = hovered_ || hoveredAggregateId_ >= 0;
    clearHover();
    if (had) update();
}

void VisualizationCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Drops a flag left by a double click whose release never arrived; it would swallow this
        // click.
        doubleClicked_ = false;
        setFocus(Qt::MouseFocusReason);
    }
}

void VisualizationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Qt delivers a double click as press, release, double click, release. This is the second
    // release, which must not start the timer again.
    if (doubleClicked_) {
        doubleClicked_ = false;
        return;
    }
    // Wait for a possible second click; a double click cancels this one.
    pendingClick_ = event->position();
    clickTimer_->start();
}

void VisualizationCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The first release started the timer; left running, it would apply a single click after the
    // double click had acted.
    clickTimer_->stop();
    doubleClicked_ = true;
    doubleClick(event->position());
}

void VisualizationCanvas::singleClick(QPointF point) {
    const Hit hit = hitTest(point);
    if (hit.aggregate) return;
    // Tested before the node: a named-files hit has a null node and would otherwise pass for empty
    // space and clear the selection.
    if (hit.namedFilesOf) {
        parts_.navigation.setNamedFilesSelection(hit.namedFilesOf);
    } else if (hit.node) {
        parts_.navigation.setSelection(hit.node);
    } else if (parts_.navigation.selection() || parts_.navigation.namedFilesSelection()) {
        parts_.navigation.setSelection(nullptr);
    }
}

void VisualizationCanvas::doubleClick(QPointF point) {
    const Hit hit = hitTest(point);
    // The named-files entry opens nothing: a double click selects it.
    if (hit.namedFilesOf) return parts_.navigation.setNamedFilesSelection(hit.namedFilesOf);
    if (!hit.node) return;
    if (hit.node->isDirectory()) {
        parts_.navigation.drill(hit.node);
    } else {
        parts_.navigation.setSelection(hit.node);
    }
}

void VisualizationCanvas::scanStateChanged() {
    if (parts_.scanRoad.scanState().kind() == ScanState::Kind::complete) return;
    // The tree is being replaced: let go of it.
    clickTimer_->stop();
    // The order matters. Pending click, rebuild and worker are stopped before the items they would
    // read or replace are released. With the focus null, refreshKey and runRebuild return early
    // until setFocusNode brings a new folder, and the empty key lets that folder's key count as
    // changed.
    rebuildScheduled_ = false;
    task_.stop();
    focus_.reset();
    key_.clear();
    clearHover();
    releasePicture();
    invalidatePicture();
}

}  // namespace tarnwick
