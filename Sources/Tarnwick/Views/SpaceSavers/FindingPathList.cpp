/*
 * Backs a scrolling list of file paths with a model that shares one vector of raw path bytes
 * instead of copying it. The view asks the model for display text row by row, while the context
 * menu goes back to the raw bytes for its FileURL and hands that to the caller's callbacks. Height
 * is fixed once in the constructor from the row count, so a list is built for one set of paths and
 * is not resized when its contents change.
 */
#include "Tarnwick/Views/SpaceSavers/FindingPathList.h"

#include <QGuiApplication>
#include <QMenu>

#include <algorithm>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "Tarnwick/Views/Components/Style.h"

namespace tarnwick {

PathListModel::PathListModel(std::shared_ptr<const std::vector<std::string>> paths, QObject* parent)
    : QAbstractListModel(parent), paths_(paths ? std::move(paths) : std::make_shared<const std::vector<std::string>>()) {}

// A count of one means no row face, button handler or other list still shares the vector, so
// freeing it would fall to this thread. An empty vector costs nothing to free and stays here.
PathListModel::~PathListModel() {
    if (paths_.use_count() == 1 && !paths_->empty()) releaseInBackground(std::move(paths_));
}

int PathListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(paths_->size());
}

QVariant PathListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const std::string& raw = path(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return utf8Text(raw);
        case rawPathRole:
            return QByteArray(raw.data(), static_cast<qsizetype>(raw.size()));
        default:
            return {};
    }
}

FindingPathList::FindingPathList(std::shared_ptr<const std::vector<std::string>> paths, Actions actions,
                                 int visibleRows, QWidget* parent)
    : QListView(parent), model_(new PathListModel(std::move(paths), this)), actions_(std::move(actions)) {
    setModel(model_);
    setUniformItemSizes(true);
    // Laid out all at once, a hundred thousand rows hold the GUI thread for
    // tens of milliseconds; in batches each turn of the loop takes a slice.
    setLayoutMode(QListView::Batched);
    setBatchSize(kLayoutBatch);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFont(style::font(style::TextStyle::subheadline));
    // The paths in the secondary tone of the look in use: taken again from
    // the palette this list inherits whenever that changes (its own Text is
    // already toned), so that a switch to dark reaches them.
    style::followPalette(this, [this] {
        // The parent's palette is read because this list's own Text colour is already toned.
        // setPalette is itself a palette change, so returning when both colours match keeps the
        // list from answering its own change.
        const QPalette inherited = parentWidget() != nullptr ? parentWidget()->palette() : QGuiApplication::palette();
        const QColor text = style::secondary(inherited);
        if (palette().color(QPalette::Text) == text && palette().color(QPalette::Base) == Qt::transparent) return;
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        colours.setColor(QPalette::Text, text);
        setPalette(colours);
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &FindingPathList::showMenu);
    // The font must be set before this, as the height comes from its metrics. With 16-pixel text a
    // row takes 20: three paths give 3 rows and 62 pixels, a thousand paths with visibleRows 6
    // give 122, and no paths still give one row.
    const int rowHeight = fontMetrics().height() + 4;
    const int rows = std::clamp(model_->rowCount(), 1, std::max(visibleRows, 1));
    setFixedHeight(rows * rowHeight + 2 * frameWidth() + 2);
}

void FindingPathList::showMenu(const QPoint& point) {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return;
    const FileURL url{model_->path(index.row()), false};
    QMenu menu(this);
    menu.addAction(tr("Copy Path"), this, [this, url] {
        if (actions_.copyPath) actions_.copyPath(url);
    });
    menu.addAction(tr("Show in File Manager"), this, [this, url] {
        if (actions_.showInFileManager) actions_.showInFileManager(url);
    });
    menu.exec(viewport()->mapToGlobal(point));
}

}  // namespace tarnwick
