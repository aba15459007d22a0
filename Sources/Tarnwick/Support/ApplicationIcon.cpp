/*
 * Builds the icon anew on each call, falling back to an embedded Qt resource.
 */
#include "Tarnwick/Support/ApplicationIcon.h"

namespace tarnwick {

QIcon applicationIcon() {
    return QIcon::fromTheme(QStringLiteral("com.tarnwick.app"),
                            QIcon(QStringLiteral(":/tarnwick/icons/com.tarnwick.app.svg")));
}

}  // namespace tarnwick
