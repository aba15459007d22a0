#include "Tarnwick/Support/FileURL.h"

#include "TarnwickCore/Platform/CanonicalPath.h"

namespace tarnwick {

std::string FileURL::standardizedPath() const { return tarnwick::standardizedPath(path); }

QString FileURL::displayPath() const { return QString::fromUtf8(path.data(), qsizetype(path.size())); }

}  // namespace tarnwick
