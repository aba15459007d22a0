#include "Tarnwick/Support/FileURL.h"

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

std::string FileURL::standardizedPath() const { return tarnwick::standardizedPath(path); }

QString FileURL::displayPath() const {
    const std::string shown = utf8OneLine(path);
    return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}

QUrl FileURL::toQUrl() const {
    std::string bytes = standardizedPath();
    if (isDirectory && bytes != "/") bytes += '/';
    // Keep "/" as a separator; percent-encode everything that is not plainly safe.
    const QByteArray encoded =
        QByteArray::fromStdString(bytes).toPercentEncoding("/!$&'()*+,;=:@~");
    return QUrl(QStringLiteral("file://") + QString::fromLatin1(encoded), QUrl::StrictMode);
}

}  // namespace tarnwick
