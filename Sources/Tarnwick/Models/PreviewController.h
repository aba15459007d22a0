// PreviewController: the state of the Preview window (the application's quick
// look at files): which items it offers, whether it is shown, and what each
// item looks like once read. The window itself lives in the views and follows
// this controller's signals.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "Tarnwick/Support/FileURL.h"

namespace tarnwick {

// What the Preview shows of one item. Made off the GUI thread.
struct PreviewContent {
    enum class Kind { image, text, details };
    Kind kind = Kind::details;
    FileURL url;
    QString name;              // the last path component, for people
    QString typeDescription;   // the item's kind, such as "PNG image" or "Folder"
    QString iconName;          // the icon theme name of that kind
    std::optional<std::int64_t> size;
    std::optional<QDateTime> modified;
    std::optional<QDateTime> changed;
    QImage image;              // `image`: already scaled to fit
    QString text;              // `text`: the first 256 KiB, invalid UTF-8 replaced
    bool textTruncated = false;
};

// The Preview's state. GUI thread only.
class PreviewController final : public QObject {
    Q_OBJECT
  public:
    // The most text the Preview reads of a file.
    static constexpr std::size_t kTextLimit = 256 * 1024;
    // Image files larger than this are described, not decoded.
    static constexpr std::size_t kImageLimit = 64 * 1024 * 1024;

    explicit PreviewController(QObject* parent = nullptr);

    const std::vector<FileURL>& urls() const { return urls_; }
    bool isVisible() const { return visible_; }
    int currentIndex() const { return currentIndex_; }

    // Shows these items (the first one current); an empty list does nothing.
    void preview(const std::vector<FileURL>& urls);
    // Closes a shown Preview; otherwise previews the items. An empty list does
    // nothing, a shown Preview stays.
    void toggle(const std::vector<FileURL>& urls);
    // Hides the Preview (the items stay).
    void close();
    // Makes the item at `index` current; an index outside `urls` is ignored.
    void setCurrentIndex(int index);

    // The number of items offered.
    int numberOfPreviewItems() const { return static_cast<int>(urls_.size()); }
    // The item at `index`; absent below 0 or at or beyond the count.
    std::optional<FileURL> previewItem(int index) const;

    // Reads one item for showing: an image scaled to fit `imageBox`, the first
    // 256 KiB of a text file, otherwise the details. A file is read only when
    // the descriptor opened without blocking and without following links is a
    // regular file, so a FIFO or a device returns at once with its details.
    // Blocks on disk reads: call it off the GUI thread.
    static PreviewContent load(const FileURL& url, QSize imageBox);

  signals:
    void visibleChanged(bool visible);
    void urlsChanged();
    void currentIndexChanged(int index);

  private:
    std::vector<FileURL> urls_;
    bool visible_ = false;
    int currentIndex_ = -1;
};

}  // namespace tarnwick
