/*
 * Finds, draws and remembers icons for files, applications and file categories. A file's path and
 * size lead to a picture key, and that key to a pixmap, so files of one type share a single
 * picture. Callers can show a placeholder chosen by name alone, then ask for a resolve: a pool
 * thread does the slow disk work, and a queued call on the application object's thread draws,
 * stores and hands over the result. Application icons share the pixmap store under keys of their
 * own.
 */
#include "Tarnwick/Models/IconCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <charconv>
#include <cmath>

namespace tarnwick {
namespace {

// Bounds the path entries by count, while the pixmaps are bounded by bytes: a path entry holds
// just a short key, so its number matters more than its size.
constexpr qsizetype kPathEntries = 100'000;

// The folder flag belongs to the key because it selects the last fallback in themeIcon: the same
// names can end in a folder or a text picture. A plain text file at size 16 may give
// "text-plain|text-x-generic|f|16".
QString pixmapKey(const IconNames& names, double size) {
    return names.name + u'|' + names.genericName + (names.isDirectory ? QStringLiteral("|d|") : QStringLiteral("|f|")) +
           QString::number(size);
}

QString decodedPath(const FileURL& url) {
    return QFile::decodeName(QByteArray::fromStdString(url.standardizedPath()));
}

IconNames namesOf(const QMimeType& type, bool isDirectory) {
    return {type.iconName(), type.genericIconName(), isDirectory};
}

}  // namespace

IconCache::IconCache(qsizetype pixmapBytes, QObject* parent)
    : QObject(parent), pixmaps_(pixmapBytes), pathIcons_(kPathEntries) {}

// Builds the path entry's key: /a/b.txt at 16 gives "/a/b.txt|16.0", at 16.5 "/a/b.txt|16.5". The
// shortest form of a double fits well within the buffer, so the conversion's error code is not
// looked at.
QString IconCache::key(const FileURL& url, double size) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, size).ptr;
    std::string text(buffer, end);
    // A point, an exponent or the "n" of inf and nan shows that the text is no bare whole number;
    // only whole numbers get the suffix.
    if (text.find_first_of(".en") == std::string::npos) text += ".0";  // 16 -> 16.0
    return decodedPath(url) + u'|' + QString::fromStdString(text);
}

// Never touches the disk: it trusts the folder flag of the URL and matches files by name only,
// which makes it quick enough to call while rows are being shown.
IconNames IconCache::placeholderNames(const FileURL& url) {
    if (url.isDirectory) return {QStringLiteral("folder"), QStringLiteral("folder"), true};
    static const QMimeDatabase database;
    return namesOf(database.mimeTypeForFile(decodedPath(url), QMimeDatabase::MatchExtension), false);
}

// Reads the file system, and may read the file's content to find its type, so it can be slow. What
// the disk says about being a folder wins over the URL's flag. A missing item, or a link whose
// target is gone, falls back to its name.
IconNames IconCache::lookUpNames(const FileURL& url) {
    const QFileInfo info(decodedPath(url));
    if (!info.exists()) return placeholderNames(url);
    if (info.isDir()) return {QStringLiteral("folder"), QStringLiteral("folder"), true};
    static const QMimeDatabase database;  // thread-safe
    return namesOf(database.mimeTypeForFile(info), false);
}

// Tries the exact name, the generic one, then a basic folder or text icon, and takes the first
// that the theme has. The built-in picture comes last, for a theme that has none of them.
QIcon IconCache::themeIcon(const IconNames& names) {
    for (const QString& name :
         {names.name, names.genericName,
          names.isDirectory ? QStringLiteral("folder") : QStringLiteral("text-x-generic")}) {
        if (name.isEmpty()) continue;
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) return icon;
    }
    return QIcon(names.isDirectory ? QStringLiteral(":/tarnwick/icons/folder.svg")
                                   : QStringLiteral(":/tarnwick/icons/text-x-generic.svg"));
}

QPixmap IconCache::draw(const IconNames& names, double size) const {
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    // Rounds up so that the picture covers the whole size: 15 at ratio 1.5 is 22.5, hence 23
    // pixels. At least 1, because a pixmap of zero size cannot be painted on.
    const int pixels = std::max(1, static_cast<int>(std::ceil(size * ratio)));
    QPixmap pixmap(pixels, pixels);
    // Set before the painter starts, so that painting below is in logical units, not device
    // pixels.
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined; without this, leftovers would show around the icon.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    themeIcon(names).paint(&painter, QRectF(0, 0, size, size).toAlignedRect());
    return pixmap;
}

// Links the path to its picture, drawing the picture only if no other file of the same names and
// size has done so.
QPixmap IconCache::store(const QString& key, const IconNames& names, double size) {
    const QString iconKey = pixmapKey(names, size);
    QPixmap pixmap;
    if (const QPixmap* drawn = pixmaps_.object(iconKey)) {
        pixmap = *drawn;
    } else {
        pixmap = draw(names, size);
        const qsizetype bytes = qsizetype(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
        // The cache owns the new copy and may delete it at once if it costs more than the whole
        // budget, so the local pixmap is returned instead. The cost is in bytes: 32 x 32 pixels at
        // 32 bits are 4096.
        pixmaps_.insert(iconKey, new QPixmap(pixmap), std::max<qsizetype>(bytes, 1));
    }
    pathIcons_.insert(key, new QString(iconKey));
    return pixmap;
}

// Does the disk look-up on the calling thread when nothing is remembered; resolveIcon is the
// variant that does not wait.
QPixmap IconCache::icon(const FileURL& url, double size) {
    const QString cacheKey = key(url, size);
    if (QPixmap cached = cachedIcon(url, size); !cached.isNull()) return cached;
    return store(cacheKey, lookUpNames(url), size);
}

// Null when either step misses. A path entry can outlive its evicted pixmap; the caller then
// resolves again, and store writes both anew.
QPixmap IconCache::cachedIcon(const FileURL& url, double size) const {
    const QString* iconKey = pathIcons_.object(key(url, size));
    if (iconKey == nullptr) return {};
    const QPixmap* pixmap = pixmaps_.object(*iconKey);
    return pixmap != nullptr ? *pixmap : QPixmap();
}

// Writes no path entry, so cachedIcon still misses for this file and a later resolveIcon still
// looks at the disk.
QPixmap IconCache::placeholderIcon(const FileURL& url, double size) const {
    // Kept under the icon's own key, as a resolved icon is: every row of a
    // new page whose type by name has been drawn once shows it at once,
    // without drawing the theme's picture again.
    const IconNames names = placeholderNames(url);
    const QString iconKey = pixmapKey(names, size);
    if (const QPixmap* drawn = pixmaps_.object(iconKey)) return *drawn;
    QPixmap pixmap = draw(names, size);
    const qsizetype bytes = qsizetype(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
    pixmaps_.insert(iconKey, new QPixmap(pixmap), std::max<qsizetype>(bytes, 1));
    return pixmap;
}

// The completion is queued even on a hit, so it runs after this call has returned, never inside
// it. If the cache is destroyed first, the completion is not called at all.
void IconCache::resolveIcon(const FileURL& url, double size, std::function<void(QPixmap)> completion) {
    QPointer<IconCache> self(this);
    if (QPixmap cached = cachedIcon(url, size); !cached.isNull()) {
        QMetaObject::invokeMethod(
            this, [cached, completion = std::move(completion)] { completion(cached); },
            Qt::QueuedConnection);
        return;
    }
    QThreadPool::globalInstance()->start([self, url, size, completion = std::move(completion)] {
        // Only names are found here; drawing waits for the GUI thread, because QPixmap belongs
        // there.
        const IconNames names = lookUpNames(url);
        // The cache may be gone by now: the application object outlives it, and
        // `self` is only looked at on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, url, size, names, completion] {
                if (!self) return;
                // A resolve that finished first keeps its image.
                QPixmap pixmap = self->cachedIcon(url, size);
                if (pixmap.isNull()) pixmap = self->store(key(url, size), names, size);
                completion(pixmap);
            },
            Qt::QueuedConnection);
    });
}

namespace {

// The "app|" start keeps these keys apart from those of file types in the same store. Without an
// icon path the key at 48 is "app||48", so all such applications share one picture.
QString applicationIconKey(const std::optional<std::string>& iconPath, double size) {
    return QStringLiteral("app|") + (iconPath ? QFile::decodeName(QByteArray::fromStdString(*iconPath)) : QString()) +
           u'|' + QString::number(size);
}

// Rounds as draw does, so that a square icon file and the drawn fallback get the same number of
// pixels.
int devicePixels(double size) {
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    return std::max(1, static_cast<int>(std::ceil(size * ratio)));
}

// The largest picture of the icon file, scaled to `pixels`; null when the
// file cannot be read. Any thread.
QImage readIconFile(const std::string& path, int pixels) {
    QImageReader reader(QFile::decodeName(QByteArray::fromStdString(path)));
    QImage best;
    // Stops at the first picture wide enough. With pictures of 16, 32 and 48, a request for 32
    // ends at the second; one for 64 reads all three and enlarges the 48. A format that cannot
    // count its pictures reports 0, and still gets one read.
    for (int index = 0; index < std::max(1, reader.imageCount()); ++index) {
        // The reader already stands at the first picture, so formats that cannot jump still
        // deliver it.
        if (index > 0 && !reader.jumpToImage(index)) break;
        QImage image = reader.read();
        if (!image.isNull() && image.width() > best.width()) best = std::move(image);
        if (best.width() >= pixels) break;
    }
    if (best.isNull()) return best;
    // Fits the picture inside the square without distortion: 100 x 50 for 48 pixels becomes 48 x
    // 24.
    return best.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QPixmap IconCache::cachedApplicationIcon(const std::optional<std::string>& iconPath, double size) const {
    const QPixmap* pixmap = pixmaps_.object(applicationIconKey(iconPath, size));
    return pixmap != nullptr ? *pixmap : QPixmap();
}

// Works as resolveIcon does, with the same rules for the completion, but decodes the icon file on
// the pool thread. It uses QImage there, which unlike QPixmap may be used off the GUI thread.
void IconCache::resolveApplicationIcon(const std::optional<std::string>& iconPath, double size,
                                       std::function<void(QPixmap)> completion) {
    if (QPixmap cached = cachedApplicationIcon(iconPath, size); !cached.isNull()) {
        QMetaObject::invokeMethod(
            this, [cached, completion = std::move(completion)] { completion(cached); }, Qt::QueuedConnection);
        return;
    }
    QPointer<IconCache> self(this);
    QThreadPool::globalInstance()->start([self, iconPath, size, completion = std::move(completion)] {
        const QImage image = iconPath ? readIconFile(*iconPath, devicePixels(size)) : QImage();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, iconPath, size, image, completion] {
                if (!self) return;
                const QString cacheKey = applicationIconKey(iconPath, size);
                // Two requests for one icon may both have read the file; the first to arrive here
                // stores its picture and the later one hands out the same.
                if (const QPixmap* stored = self->pixmaps_.object(cacheKey)) {
                    completion(*stored);
                    return;
                }
                QPixmap pixmap;
                if (!image.isNull()) {
                    pixmap = QPixmap::fromImage(image);
                    // Without the ratio, a picture read at 96 pixels for size 48 on a display of
                    // ratio 2 would show at twice its size.
                    pixmap.setDevicePixelRatio(qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0);
                } else {
                    // No path or an unreadable file ends here. The generic picture is stored under
                    // the application's key, so the file is not tried again while that entry
                    // stays.
                    pixmap = self->draw({QStringLiteral("application-x-executable"),
                                         QStringLiteral("application-x-executable"), false},
                                        size);
                }
                const qsizetype bytes = qsizetype(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
                self->pixmaps_.insert(cacheKey, new QPixmap(pixmap), std::max<qsizetype>(bytes, 1));
                completion(pixmap);
            },
            Qt::QueuedConnection);
    });
}

// Leaves the generic name empty, which themeIcon skips. The result is not put in the pixmap store.
QIcon IconCache::icon(FileCategory category) const {
    IconNames names;
    switch (category) {
        case FileCategory::video: names.name = QStringLiteral("video-x-generic"); break;
        case FileCategory::audio: names.name = QStringLiteral("audio-x-generic"); break;
        case FileCategory::images: names.name = QStringLiteral("image-x-generic"); break;
        case FileCategory::documents: names.name = QStringLiteral("x-office-document"); break;
        case FileCategory::code: names.name = QStringLiteral("text-x-script"); break;
        case FileCategory::archives: names.name = QStringLiteral("package-x-generic"); break;
        case FileCategory::diskImages: names.name = QStringLiteral("media-optical"); break;
        case FileCategory::applications: names.name = QStringLiteral("application-x-executable"); break;
        case FileCategory::packagesInstallers: names.name = QStringLiteral("package-x-generic"); break;
        case FileCategory::developer: names.name = QStringLiteral("applications-engineering"); break;
        case FileCategory::caches: names.name = QStringLiteral("folder-templates"); break;
        case FileCategory::logs: names.name = QStringLiteral("text-x-generic"); break;
        case FileCategory::system: names.name = QStringLiteral("applications-system"); break;
        case FileCategory::databases: names.name = QStringLiteral("x-office-spreadsheet"); break;
        case FileCategory::fonts: names.name = QStringLiteral("font-x-generic"); break;
        case FileCategory::virtualMachines: names.name = QStringLiteral("computer"); break;
        case FileCategory::backups: names.name = QStringLiteral("drive-harddisk"); break;
        case FileCategory::mail: names.name = QStringLiteral("mail-unread"); break;
        case FileCategory::other: names.name = QStringLiteral("text-x-generic"); break;
        // The flag makes themeIcon end at the folder picture instead of the text one.
        case FileCategory::folder: names.isDirectory = true; names.name = QStringLiteral("folder"); break;
    }
    return themeIcon(names);
}

}  // namespace tarnwick
