/*
 * Builds the URL payload and the picture, then runs the drag. `startFileDrag` puts every item in
 * the payload but draws only the first, and returns early on an empty list because `front` needs
 * an element.
 */
#include "Tarnwick/Views/Components/FileDrag.h"

#include <QDrag>
#include <QWidget>

#include "Tarnwick/Services/FreedesktopDesktopServices.h"
#include "Tarnwick/Views/Components/FileIconView.h"

namespace tarnwick {

std::unique_ptr<QMimeData> fileDragMimeData(const std::vector<FileURL>& urls) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const FileURL& url : urls) list << fileUrlFromPath(url.path);
    data->setUrls(list);
    return data;
}

QPixmap fileDragPixmap(const FileURL& url, const IconCache& icons) {
    return fileIconChoice(url, kFileDragIconSize, nullptr, icons);
}

void startFileDrag(QWidget* source, const std::vector<FileURL>& urls, const IconCache& icons) {
    if (urls.empty()) return;
    auto* drag = new QDrag(source);
    // The drag takes ownership of the payload, hence `release`.
    drag->setMimeData(fileDragMimeData(urls).release());
    const QPixmap image = fileDragPixmap(urls.front(), icons);
    if (!image.isNull()) {
        drag->setPixmap(image);
        // The hot spot in device-independent pixels, whatever the pixel ratio.
        drag->setHotSpot(QPoint(static_cast<int>(kFileDragIconSize / 2), static_cast<int>(kFileDragIconSize / 2)));
    }
    // Blocks until the drop or cancellation; only a copy is offered.
    drag->exec(Qt::CopyAction);
}

}  // namespace tarnwick
