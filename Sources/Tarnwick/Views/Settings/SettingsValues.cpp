/*
 * Converts between stored byte counts and the whole units the controls show, and turns a project
 * version into display text. The functions keep no state, and odd input gives a bounded number or
 * a default part instead of an error.
 */
#include "Tarnwick/Views/Settings/SettingsValues.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace tarnwick {

std::int64_t wholeUnits(std::int64_t bytes, std::int64_t unitBytes) {
    // C++ integer division truncates toward zero.
    return unitBytes > 0 ? bytes / unitBytes : 0;
}

std::int64_t unitsToBytes(std::int64_t units, std::int64_t unitBytes) {
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    if (unitBytes <= 0) return 0;
    // Dividing the limit tests for overflow without causing it. With units of 10^9 the quotient is
    // 9,223,372,036, so 9,223,372,037 units already give the highest value.
    if (units > highest / unitBytes) return highest;
    if (units < lowest / unitBytes) return lowest;
    return units * unitBytes;
}

std::int64_t lowDiskThresholdGB(std::int64_t bytes) {
    // 1,999,999,999 bytes show as 1 and 2,000,000,000 as 2; the cut also keeps zero and negative
    // counts from showing below 1.
    if (bytes < 2 * kBytesPerGB) return 1;
    return std::min<std::int64_t>(bytes / kBytesPerGB, 500);
}

std::int64_t lowDiskThresholdBytes(std::int64_t gigabytes) {
    return std::clamp<std::int64_t>(gigabytes, 1, 500) * kBytesPerGB;
}

QString versionText(const QString& projectVersion) {
    const QStringList parts = projectVersion.trimmed().split(QLatin1Char('.'));
    auto part = [&](int index) -> QString {
        if (index >= parts.size()) return QString();
        bool ok = false;
        const qulonglong number = parts.at(index).toULongLong(&ok);
        return ok ? QString::number(number) : QString();
    };
    QStringList shortParts;
    for (int i = 0; i < 3; ++i) {
        const QString text = part(i);
        shortParts << (text.isEmpty() ? QStringLiteral("0") : text);
    }
    QString build = part(3);
    if (build.isEmpty()) build = QStringLiteral("1");
    return shortParts.join(QLatin1Char('.')) + QStringLiteral(" (") + build + QLatin1Char(')');
}

QString currentVersionLine(const QString& projectVersion) {
    return QStringLiteral("Current version: ") + versionText(projectVersion);
}

QString aboutVersionLine(const QString& projectVersion) {
    return QStringLiteral("Version ") + versionText(projectVersion);
}

}  // namespace tarnwick
