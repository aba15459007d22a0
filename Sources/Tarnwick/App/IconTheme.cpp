#include "Tarnwick/App/IconTheme.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QStringList>

namespace tarnwick {

QStringList iconThemeFolders(const platform::BaseFolders& folders) {
    QStringList paths;
    const auto add = [&paths](const std::string& dataFolder) {
        // Without a home folder the data home is no absolute folder: a
        // relative one would be looked for wherever the program started.
        if (dataFolder.empty() || dataFolder.front() != '/') return;
        paths.append(QDir(QFile::decodeName(QByteArray::fromStdString(dataFolder)))
                         .filePath(QStringLiteral("icons")));
    };
    add(folders.dataHome);
    for (const std::string& folder : folders.dataDirs) add(folder);
    return paths;
}

void setUpIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& path : iconThemeFolders(platform::BaseFolders::current())) {
        if (!paths.contains(path)) paths.append(path);
    }
    QIcon::setThemeSearchPaths(paths);

    // Offscreen (and on some desktops) the platform names no theme, or only the
    // fallback "hicolor", which holds almost no file or folder icons.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

}  // namespace tarnwick
