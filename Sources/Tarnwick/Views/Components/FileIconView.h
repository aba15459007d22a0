// FileIconView: the icon of a file or folder, shown at once from the icon
// cache or as the kind's placeholder, then replaced by the real icon when it
// has been loaded off the GUI thread. A resolved image is kept with the path
// and size it was made for and drawn only while they still match, so a
// reused view or row never shows another file's icon. Helpers give item
// delegates the same choice and a loader that reports finished loads by path.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include <string>
#include <vector>

#include "Tarnwick/Support/FileURL.h"

class QPainter;
class QRectF;

namespace tarnwick {

class IconCache;

// An image resolved for one path at one size.
struct ResolvedIcon {
    QPixmap image;
    std::string path;
    double size = 0;

    // Whether this image was resolved for `url` at `size`.
    bool matches(const FileURL& url, double size) const;
};

// The image to draw for `url` at `size`: `resolved` when it matches them,
// else the cached icon, else the placeholder of the URL's kind. Never touches
// the disk. `resolved` may be null.
QPixmap fileIconChoice(const FileURL& url, double size, const ResolvedIcon* resolved, const IconCache& cache);

// Draws `image` stretched to a `size` × `size` square centred in `rect`.
void paintFileIcon(QPainter& painter, const QRectF& rect, const QPixmap& image, double size);

// Loads for item delegates: a row paints `fileIconChoice` (without a resolved
// image) and asks `request` when the cache had no icon. A finished load emits
// `iconResolved` with the path, so the view repaints the rows that show that
// path now, whichever rows asked. One load per path and size at a time; the
// loads a paint asks for start together once the paint is over.
class FileIconRequests : public QObject {
    Q_OBJECT
  public:
    explicit FileIconRequests(IconCache& cache, QObject* parent = nullptr);

    // Starts a load unless the icon is cached or already being loaded.
    void request(const FileURL& url, double size);

  signals:
    // The icon of `path` (raw bytes) at `size` is now in the cache.
    void iconResolved(const QByteArray& path, double size);

  private:
    struct Queued {
        FileURL url;
        double size = 0;
        QString key;
    };
    void startQueued();

    IconCache& cache_;
    QSet<QString> loading_;
    std::vector<Queued> queued_;
};

// A file's icon in a `size` × `size` frame. GUI thread.
class FileIconView : public QWidget {
    Q_OBJECT
  public:
    // `cache`: the application's (`AppContext::icons`), which must outlive
    // the view; null: a small cache of the view's own.
    FileIconView(FileURL url, double size, IconCache* cache = nullptr, QWidget* parent = nullptr);

    const FileURL& url() const { return url_; }
    double iconSize() const { return size_; }
    // A new URL: the previous one's image is never drawn again and its late
    // result is dropped; the new one's cached icon or placeholder shows at
    // once, and a load starts while the view is shown.
    void setUrl(FileURL url);
    // A new size: the cached icon at that size or the placeholder, and a load
    // when the cache has none.
    void setIconSize(double size);

    // The image drawn now.
    QPixmap currentImage() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void resolve();

    FileURL url_;
    double size_;
    IconCache* cache_;
    ResolvedIcon resolved_;
    // Bumped whenever a pending load's answer stops being wanted.
    quint64 generation_ = 0;
};

}  // namespace tarnwick
