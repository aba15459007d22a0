/*
 * Keeps the list of items to preview, the current index and whether the preview is shown, and
 * reads an item's content on request. The state functions store a new value before they signal it
 * and stay silent when nothing changed. Reading is static and touches none of that state, so it
 * can run on another thread. It goes from the entry's facts to a type guessed from the name, then
 * to the bytes, and returns with the details gathered so far when a step can't go further.
 */
#include "Tarnwick/Support/FilePaths.h"
#include "Tarnwick/Models/PreviewController.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>

#include "TarnwickCore/Platform/FileInspection.h"
#include "TarnwickCore/Support/PathUtil.h"

namespace tarnwick {
namespace {

QDateTime fromUnixSeconds(double seconds) {
    // The fraction below a millisecond is cut off: 1.2345 seconds becomes 1234 ms.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000.0), Qt::UTC);
}

void describe(PreviewContent& content, const platform::EntryFacts& facts) {
    content.size = facts.size;
    if (facts.modified) content.modified = fromUnixSeconds(*facts.modified);
    if (facts.statusChanged) content.changed = fromUnixSeconds(*facts.statusChanged);
}

}  // namespace

PreviewController::PreviewController(QObject* parent) : QObject(parent) {}

void PreviewController::preview(const std::vector<FileURL>& urls) {
    if (urls.empty()) return;
    if (urls != urls_) {
        urls_ = urls;
        emit urlsChanged();
    }
    // The list must be in place first, because the index is checked against it. On the first
    // preview this moves the index from -1 to 0; visibility follows last, so its listeners find
    // both set.
    setCurrentIndex(0);
    if (!visible_) {
        visible_ = true;
        emit visibleChanged(true);
    }
}

void PreviewController::toggle(const std::vector<FileURL>& urls) {
    if (urls.empty()) return;
    // A shown preview closes even when the given items differ from those it shows.
    if (visible_) {
        close();
        return;
    }
    preview(urls);
}

void PreviewController::close() {
    if (!visible_) return;
    visible_ = false;
    emit visibleChanged(false);
}

void PreviewController::setCurrentIndex(int index) {
    if (index < 0 || index >= numberOfPreviewItems() || index == currentIndex_) return;
    currentIndex_ = index;
    emit currentIndexChanged(index);
}

std::optional<FileURL> PreviewController::previewItem(int index) const {
    if (index < 0 || index >= numberOfPreviewItems()) return std::nullopt;
    return urls_[static_cast<std::size_t>(index)];
}

PreviewContent PreviewController::load(const FileURL& url, QSize imageBox) {
    PreviewContent content;
    content.url = url;
    content.name = QString::fromUtf8(PathUtil::lastComponent(url.path));
    static const QMimeDatabase mimeDatabase;  // thread-safe
    const QString fileName = QFile::decodeName(QByteArray::fromStdString(url.path));

    auto entry = platform::inspectEntry(url.path);
    if (!entry) {
        content.typeDescription = QStringLiteral("Missing item");
        content.iconName = QStringLiteral("dialog-question");
        return content;
    }
    describe(content, *entry);
    using Type = platform::EntryFacts::Type;
    if (entry->type != Type::regular) {
        const QMimeType type = mimeDatabase.mimeTypeForName(
            entry->type == Type::directory      ? QStringLiteral("inode/directory")
            : entry->type == Type::symbolicLink ? QStringLiteral("inode/symlink")
                                                : QStringLiteral("application/octet-stream"));
        content.typeDescription = entry->type == Type::other ? QStringLiteral("Special file")
                                                             : type.comment();
        content.iconName = type.iconName();
        // A directory entry's own size says nothing about its contents, so none is given.
        if (entry->type == Type::directory) content.size.reset();
        return content;
    }

    // Matching by extension doesn't open the file; it only picks how much to read. A name such as
    // photo.png allows 64 MiB, others 256 KiB.
    QMimeType type = mimeDatabase.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const bool looksLikeImage = type.name().startsWith(QStringLiteral("image/"));
    const std::size_t limit = looksLikeImage ? kImageLimit : kTextLimit;
    auto prefix = platform::readRegularFilePrefix(url.path, limit);
    if (!prefix) {
        content.typeDescription = type.comment();
        content.iconName = type.iconName();
        return content;
    }
    // The facts that came with the bytes replace the earlier ones, as the file may have changed
    // between the two calls.
    describe(content, prefix->facts);
    const QByteArray bytes = QByteArray::fromStdString(prefix->bytes);
    // The bytes can settle a type the extension leaves open. An image found only this way was read
    // up to 256 KiB, so a larger one is truncated and not decoded.
    type = mimeDatabase.mimeTypeForFileNameAndData(fileName, bytes);
    content.typeDescription = type.comment();
    content.iconName = type.iconName();

    if (!prefix->truncated && type.name().startsWith(QStringLiteral("image/"))) {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        QSize size = reader.size();
        // Only shrinks: 4000 by 3000 in a box of 800 by 800 is decoded at 800 by 600, while a
        // smaller image keeps its size.
        if (size.isValid() && (size.width() > imageBox.width() || size.height() > imageBox.height())) {
            reader.setScaledSize(size.scaled(imageBox, Qt::KeepAspectRatio));
        }
        QImage image = reader.read();
        // A failed decode falls through, so an image type based on plain text, such as SVG, can
        // still be shown as text.
        if (!image.isNull()) {
            content.kind = PreviewContent::Kind::image;
            content.image = std::move(image);
            return content;
        }
    }
    if (type.inherits(QStringLiteral("text/plain")) && !bytes.contains('\0')) {
        content.kind = PreviewContent::Kind::text;
        // Cut again here, since a file named like an image may have brought far more bytes than
        // the text limit.
        content.text = QString::fromUtf8(bytes.left(static_cast<qsizetype>(kTextLimit)));
        content.textTruncated = prefix->truncated;
    }
    return content;
}

}  // namespace tarnwick
