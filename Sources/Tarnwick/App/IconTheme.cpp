#include "Tarnwick/App/IconTheme.h"

#include <QDir>
#include <QIcon>
#include <QStringList>

namespace tarnwick {

void setUpIconTheme() {
    QStringList paths = QIcon::themeSearchPaths();
    const auto add = [&paths](const QString& path) {
        if (!path.isEmpty() && !paths.contains(path)) {
            paths.append(path);
        }
    };
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty()) {
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    }
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        add(QDir(dir).filePath(QStringLiteral("icons")));
    }
    add(QDir::home().filePath(QStringLiteral(".local/share/icons")));
    QIcon::setThemeSearchPaths(paths);

    // Offscreen (and on some desktops) the platform names no theme, or only the
    // fallback "hicolor", which holds almost no file or folder icons.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor")) {
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
}

}  // namespace tarnwick
