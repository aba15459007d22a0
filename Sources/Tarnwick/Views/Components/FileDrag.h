// FileDrag: dragging files out of the application: the payload carries file
// URLs percent-encoded from the raw path bytes, so any name survives.
#pragma once

#include <QMimeData>
#include <QPixmap>

#include <memory>
#include <vector>

#include "Tarnwick/Support/FileURL.h"
#include "Tarnwick/Models/IconCache.h"

class QWidget;

namespace tarnwick {

// The payload of a drag of these items (owned by the caller).
std::unique_ptr<QMimeData> fileDragMimeData(const std::vector<FileURL>& urls);

// The size of the drag picture, in device-independent pixels.
inline constexpr double kFileDragIconSize = 64;

// The picture a drag of `url` shows: the icon cache's icon at 64 pixels when
// it holds one, else the placeholder drawn from the address alone. Never
// reads the disk. GUI thread.
QPixmap fileDragPixmap(const FileURL& url, const IconCache& icons);

// Starts a copy drag of the items from `source` showing the first item's
// `fileDragPixmap`. An empty list does nothing. Returns when the drag ends.
// GUI thread.
// The icons are the application's (`AppContext::icons`).
void startFileDrag(QWidget* source, const std::vector<FileURL>& urls, const IconCache& icons);

}  // namespace tarnwick
