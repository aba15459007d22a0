// FileDrag: dragging files out of the application: the payload carries file
// URLs percent-encoded from the raw path bytes, so any name survives.
#pragma once

#include <QMimeData>
#include <QPixmap>

#include <memory>
#include <vector>

#include "Tarnwick/Models/FileURL.h"

class QWidget;

namespace tarnwick {

// The payload of a drag of these items (owned by the caller).
std::unique_ptr<QMimeData> fileDragMimeData(const std::vector<FileURL>& urls);

// Starts a copy drag of the items from `source` showing `image` (the item's
// icon at 64 pixels). Returns when the drag ends. GUI thread.
void startFileDrag(QWidget* source, const std::vector<FileURL>& urls, const QPixmap& image);

}  // namespace tarnwick
