#include "Tarnwick/Views/Components/FileIconView.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>

#include "Tarnwick/Models/IconCache.h"

namespace tarnwick {

bool ResolvedIcon::matches(const FileURL& url, double size) const {
    return !image.isNull() && this->size == size && path == url.path;
}

QPixmap fileIconChoice(const FileURL& url, double size, const ResolvedIcon* resolved, const IconCache& cache) {
    if (resolved && resolved->matches(url, size)) return resolved->image;
    QPixmap cached = cache.cachedIcon(url, size);
    if (!cached.isNull()) return cached;
    return cache.placeholderIcon(url, size);
}

void paintFileIcon(QPainter& painter, const QRectF& rect, const QPixmap& image, double size) {
    if (image.isNull()) return;
    const QPointF c = rect.center();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(c.x() - size / 2, c.y() - size / 2, size, size), image, QRectF(image.rect()));
    painter.restore();
}

FileIconRequests::FileIconRequests(IconCache& cache, QObject* parent) : QObject(parent), cache_(cache) {}

void FileIconRequests::request(const FileURL& url, double size) {
    if (!cache_.cachedIcon(url, size).isNull()) return;
    const QString key = IconCache::key(url, size);
    if (loading_.contains(key)) return;
    loading_.insert(key);
    // A page of new rows asks for a load per row while it paints: start them
    // after the paint, so that it does not wait for the pool's threads.
    queued_.push_back({url, size, key});
    if (queued_.size() == 1) QTimer::singleShot(0, this, &FileIconRequests::startQueued);
}

void FileIconRequests::startQueued() {
    std::vector<Queued> queued = std::move(queued_);
    queued_.clear();
    QPointer<FileIconRequests> self(this);
    for (Queued& item : queued) {
        const QByteArray path = QByteArray::fromStdString(item.url.path);
        cache_.resolveIcon(item.url, item.size, [self, key = item.key, path, size = item.size](const QPixmap&) {
            if (!self) return;
            self->loading_.remove(key);
            emit self->iconResolved(path, size);
        });
    }
}

FileIconView::FileIconView(FileURL url, double size, IconCache* cache, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), size_(size), cache_(cache ? cache : new IconCache(1024 * 1024, this)) {
    const int edge = static_cast<int>(std::ceil(size_));
    setFixedSize(edge, edge);
}

void FileIconView::setUrl(FileURL url) {
    if (url == url_) return;
    url_ = std::move(url);
    // The old image stays stored but no longer matches, so it is not drawn.
    ++generation_;
    update();
    if (isVisible()) resolve();
}

void FileIconView::setIconSize(double size) {
    if (size == size_) return;
    size_ = size;
    const int edge = static_cast<int>(std::ceil(size_));
    setFixedSize(edge, edge);
    ++generation_;
    update();
    if (isVisible() && cache_->cachedIcon(url_, size_).isNull()) resolve();
}

QPixmap FileIconView::currentImage() const { return fileIconChoice(url_, size_, &resolved_, *cache_); }

void FileIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFileIcon(painter, QRectF(rect()), currentImage(), size_);
}

void FileIconView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!resolved_.matches(url_, size_)) resolve();
}

void FileIconView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ++generation_;  // leaving the screen cancels the load's answer
}

void FileIconView::resolve() {
    const quint64 generation = ++generation_;
    QPointer<FileIconView> self(this);
    const std::string path = url_.path;
    const double size = size_;
    cache_->resolveIcon(url_, size_, [self, generation, path, size](const QPixmap& image) {
        // Every change of address or size, and every hiding, moves the
        // generation on, so an answer for anything but the current request
        // is dropped here.
        if (!self || self->generation_ != generation) return;
        self->resolved_ = ResolvedIcon{image, path, size};
        self->update();
    });
}

}  // namespace tarnwick
