#include "Tarnwick/Views/Components/FileDrag.h"

#include <QDrag>
#include <QWidget>

#include "Tarnwick/Services/FreedesktopDesktopServices.h"

namespace tarnwick {

std::unique_ptr<QMimeData> fileDragMimeData(const std::vector<FileURL>& urls) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const FileURL& url : urls) list << fileUrlFromPath(url.path);
    data->setUrls(list);
    return data;
}

void startFileDrag(QWidget* source, const std::vector<FileURL>& urls, const QPixmap& image) {
    if (urls.empty()) return;
    auto* drag = new QDrag(source);
    drag->setMimeData(fileDragMimeData(urls).release());
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    }
    drag->exec(Qt::CopyAction);
}

}  // namespace tarnwick
