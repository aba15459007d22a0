#include "Tarnwick/Support/FileURL.h"

#include "TarnwickCore/Platform/CanonicalPath.h"

namespace tarnwick {

std::string FileURL::standardizedPath() const { return tarnwick::standardizedPath(path); }

QString FileURL::displayPath() const { return QString::fromUtf8(path.data(), qsizetype(path.size())); }

QUrl FileURL::toQUrl() const {
    std::string bytes = standardizedPath();
    if (isDirectory && bytes != "/") bytes += '/';
    // Keep "/" as a separator; percent-encode everything that is not plainly safe.
    const QByteArray encoded =
        QByteArray::fromStdString(bytes).toPercentEncoding("/!$&'()*+,;=:@~");
    return QUrl(QStringLiteral("file://") + QString::fromLatin1(encoded), QUrl::StrictMode);
}

}  // namespace tarnwick
