// IconCache: the icons of files and folders as the desktop's icon theme shows
// them, drawn at a size and kept, plus a placeholder that needs no disk access
// and a resolve that does the disk work off the GUI thread.
#pragma once

#include "Tarnwick/Support/FileURL.h"
#include "TarnwickCore/Scan/FileCategory.h"

#include <QCache>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace tarnwick {

// The icon names for an address, looked up in the icon theme in order.
struct IconNames {
    QString name;         // the type's own icon name, e.g. "application-pdf"
    QString genericName;  // its generic icon name, e.g. "x-office-document"
    bool isDirectory = false;
    bool operator==(const IconNames&) const = default;
};

// Icons drawn once per icon and size and shared by every path that shows that
// icon. The pixmaps are bounded by their bytes, so a cached icon may be dropped
// and drawn again later. GUI thread only, except where stated.
class IconCache final : public QObject {
    Q_OBJECT
public:
    // `pixmapBytes`: the most bytes of drawn pixmaps kept.
    explicit IconCache(qsizetype pixmapBytes = 32 * 1024 * 1024, QObject* parent = nullptr);

    // The key of an address and size: the path without trailing "/", "|", and
    // the size in its shortest decimal form with at least one decimal
    // ("/a|16.0", "/a|18.5").
    static QString key(const FileURL& url, double size);

    // The cached icon, or a freshly loaded one (this reads the disk) that is
    // stored before it is returned.
    QPixmap icon(const FileURL& url, double size);
    // The cached icon, or a null pixmap. Never loads.
    QPixmap cachedIcon(const FileURL& url, double size) const;
    // An icon chosen from the address alone (a folder, else the type of the
    // extension, else generic data), without touching the disk. Kept by icon
    // name and size, shared with the resolved icons of those names (the path
    // itself stays unresolved: `cachedIcon` answers null for it).
    QPixmap placeholderIcon(const FileURL& url, double size) const;
    // Answers the cached icon, or loads it with the disk work on a pool thread
    // and then stores it unless another icon was stored under its key
    // meanwhile, in which case that one is answered. `completion` runs once on
    // the GUI thread, never within this call, and not at all when the cache is
    // destroyed first.
    void resolveIcon(const FileURL& url, double size, std::function<void(QPixmap)> completion);
    // An application bundle's icon: its own icon file (`iconPath`, raw bytes)
    // drawn at `size`, else the theme's "application-x-executable". The
    // cached one, or a null pixmap; never loads.
    QPixmap cachedApplicationIcon(const std::optional<std::string>& iconPath, double size) const;
    // Answers the cached application icon, or reads the icon file on a pool
    // thread and stores the picture per file and size. `completion` runs once
    // on the GUI thread, never within this call, and not at all when the
    // cache is destroyed first.
    void resolveApplicationIcon(const std::optional<std::string>& iconPath, double size,
                                std::function<void(QPixmap)> completion);
    // The symbol image of a file category.
    QIcon icon(FileCategory category) const;

    // The icon names of an address: from the file itself when it exists (type by
    // name and content), else from the address alone. Reads the disk; any thread.
    static IconNames lookUpNames(const FileURL& url);
    // The icon names of an address from its name alone. Any thread.
    static IconNames placeholderNames(const FileURL& url);
    // The theme icon for names: the name, the generic name, "folder" or
    // "text-x-generic", then a bundled picture; never null.
    static QIcon themeIcon(const IconNames& names);

private:
    QPixmap draw(const IconNames& names, double size) const;
    QPixmap store(const QString& key, const IconNames& names, double size);

    // One pixmap per icon name and size (the cost is its bytes).
    mutable QCache<QString, QPixmap> pixmaps_;
    // The icon key of each path key (cheap; bounded by count).
    QCache<QString, QString> pathIcons_;
};

}  // namespace tarnwick
