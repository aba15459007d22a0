/*
 * Derives the comparison and display forms of a FileURL from its raw path.
 */
#include "Tarnwick/Support/FileURL.h"

#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

// Qualified, because the member's own name hides the free function here.
std::string FileURL::standardizedPath() const { return tarnwick::standardizedPath(path); }

QString FileURL::displayPath() const {
    const std::string shown = utf8OneLine(path);
    return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}

}  // namespace tarnwick
