/*
 * Keeps the login item as one small desktop file below the configuration folder, and the file
 * itself is the only state: nothing is cached. isEnabled() parses the file afresh on each call,
 * while setEnabled() either removes it or writes it whole. desktopExecValue() prepares the program
 * path for that file, and a path it cannot express stops the enabling before the disk is touched.
 */
#include "Tarnwick/Services/Autostart.h"

#include <cerrno>
#include <sstream>

#include "TarnwickCore/Platform/FileContent.h"
#include "TarnwickCore/Platform/FileIO.h"
#include "Tarnwick/Support/HomeFolder.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/PathUtil.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {
namespace {

constexpr const char* kEntryName = "tarnwick.desktop";

// Strips carriage returns too, since std::getline removes only the newline and a file with CRLF
// line ends would otherwise fail the exact comparisons in isEnabled().
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r") - first + 1));
}

}  // namespace

// Two layers of escaping, applied in this order because a reader undoes them in reverse. For
// /opt/a$b the first pass gives "/opt/a\$b" with its quotes, and the second doubles the backslash:
// "/opt/a\\$b". A literal backslash in the path therefore ends up as four.
std::optional<std::string> desktopExecValue(const std::string& path) {
    if (!isValidUtf8(path)) return std::nullopt;
    // The argument, quoted for Exec.
    std::string argument = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
        argument += c;
    }
    argument += '"';
    // The string value escaping of the whole key, then the field codes.
    std::string value;
    for (char c : argument) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            // A raw newline would end the Exec line and turn the rest of the path into a line of
            // its own.
            value += "\\n";
        } else if (c == '%') {
            value += "%%";
        } else {
            value += c;
        }
    }
    return value;
}

XdgAutostart::XdgAutostart(std::string configHome, std::string executablePath)
    : configHome_(std::move(configHome)), executablePath_(std::move(executablePath)) {}

std::string XdgAutostart::defaultConfigHome() {
    std::string config = platform::BaseFolders::forHome(homeFolderOrNothing()).configHome;
    // Without a home folder the default stands below the root.
    if (config.empty() || config.front() != '/') return PathUtil::join("/", config);
    return config;
}

std::string XdgAutostart::entryPath() const { return configHome_ + "/autostart/" + kEntryName; }

bool XdgAutostart::isEnabled() const {
    // Through a symbolic link too (a dotfile manager's), as the desktop
    // session reads the entry; never anything but a regular file.
    auto contents = platform::readWholeFile(entryPath(), 64 * 1024);
    // An entry that is missing or cannot be read counts as off.
    if (!contents) return false;
    std::istringstream lines(*contents);
    std::string line;
    bool inEntry = false, sawEntry = false, sawType = false;
    while (std::getline(lines, line)) {
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#') continue;
        if (text[0] == '[') {
            // Any other group header switches this off again, so keys of later groups are passed
            // over below.
            inEntry = text == "[Desktop Entry]";
            sawEntry = sawEntry || inEntry;
            continue;
        }
        const auto equals = text.find('=');
        // This check comes before the group test, so a malformed line in any group makes the whole
        // file count as off.
        if (equals == std::string::npos) return false;  // not a desktop entry
        if (!inEntry) continue;
        const std::string key = trimmed(std::string_view(text).substr(0, equals));
        const std::string value = trimmed(std::string_view(text).substr(equals + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
        if (key == "Type") sawType = true;
    }
    // Both are required: an empty file, or a group without a Type key, is not a working entry. The
    // value of Type is not looked at.
    return sawEntry && sawType;
}

std::optional<std::string> XdgAutostart::setEnabled(bool enabled) {
    const std::string folder = configHome_ + "/autostart";
    if (!enabled) {
        const int error = platform::removeFile(folder, kEntryName);
        if (error == 0 || error == ENOENT) return std::nullopt;
        return "Could not remove " + entryPath() + " (" + platform::errorText(error) + ").";
    }
    const auto exec = desktopExecValue(executablePath_);
    if (!exec) return std::string("The application's path is not valid UTF-8, so it cannot start at login.");
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Tarnwick\nIcon=com.tarnwick.app\nExec=" + *exec + "\n";
    // The folder must exist before the write; one made here is open to its owner alone.
    if (int error = platform::makeDirectories(folder, 0700); error != 0) {
        return "Could not create " + folder + " (" + platform::errorText(error) + ").";
    }
    if (int error = platform::writeFileAtomicallyThroughLinks(folder, kEntryName, entry, 0644); error != 0) {
        return "Could not write " + entryPath() + " (" + platform::errorText(error) + ").";
    }
    return std::nullopt;
}

}  // namespace tarnwick
