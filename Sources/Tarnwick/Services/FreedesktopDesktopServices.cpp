/*
 * Shows files, opens addresses and starts terminals on a Linux desktop without making the caller
 * wait for the launch. The constructor fills the empty hooks in the options with real
 * implementations, so the other methods call them unchecked. Paths become percent-encoded URLs
 * both for the file manager's bus call and for the opener. Each pool job carries its own copies of
 * the hooks it needs, so it can finish after this object is gone. A true answer means that the
 * work was handed over, not that it succeeded.
 */
#include "Tarnwick/Services/FreedesktopDesktopServices.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <mutex>

#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/FilePaths.h"
#include "TarnwickCore/Platform/FileInspection.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

QUrl fileUrlFromPath(const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"),
                             QUrl::StrictMode);
}

FreedesktopDesktopServices::FreedesktopDesktopServices() : FreedesktopDesktopServices(Options{}) {}

FreedesktopDesktopServices::FreedesktopDesktopServices(Options options) : options_(std::move(options)) {
    // Calling an empty std::function throws, so the hooks the caller left out must be filled
    // before any method runs.
    if (!options_.openUrl) {
        options_.openUrl = [](const QUrl& url) {
            // Qt finds its opener program on the first call and keeps it:
            // launches from the pool's threads take turns.
            static std::mutex launching;
            // The mutex is static, so launches from different instances that use this default also
            // wait for each other.
            std::lock_guard lock(launching);
            return QDesktopServices::openUrl(url);
        };
    }
    if (!options_.startProcess) {
        options_.startProcess = [](const std::string& program, const std::string& folder) {
            // A QString cannot carry a folder name that is not UTF-8.
            if (isValidUtf8(folder)) {
                return QProcess::startDetached(QString::fromStdString(program), {},
                                               QString::fromStdString(folder));
            }
            return platform::spawnDetached(program, folder) == 0;
        };
    }
    if (!options_.terminalProgram) options_.terminalProgram = defaultTerminalProgram;
}

const std::vector<std::string>& FreedesktopDesktopServices::knownTerminals() {
    static const std::vector<std::string> terminals = {"xdg-terminal-exec", "gnome-terminal", "konsole",
                                                       "xfce4-terminal",    "kitty",          "alacritty",
                                                       "xterm"};
    return terminals;
}

std::optional<std::string> FreedesktopDesktopServices::findTerminalProgram(const QString& searchPath,
                                                                          const QByteArray& terminalVariable) {
    // Empty entries are dropped rather than read as the current folder: "/usr/bin::/bin" gives two
    // folders.
    const QStringList folders = searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    auto find = [&folders](const QString& name) -> std::optional<std::string> {
        // One program name; never a command line, never a path of its own.
        if (name.isEmpty() || name.contains(QLatin1Char('/'))) return std::nullopt;
        const QString found = QStandardPaths::findExecutable(name, folders);
        if (found.isEmpty()) return std::nullopt;
        return found.toStdString();
    };
    if (auto found = find(QStringLiteral("x-terminal-emulator"))) return found;
    // The value is trimmed but not split: " kitty " finds kitty, while "kitty -1" is sought as a
    // file of exactly that name. An unset variable gives an empty name, which `find` refuses, and
    // the search goes on to the known terminals.
    if (auto found = find(QString::fromLocal8Bit(terminalVariable.trimmed()))) return found;
    for (const std::string& name : knownTerminals()) {
        if (auto found = find(QString::fromStdString(name))) return found;
    }
    return std::nullopt;
}

std::optional<std::string> FreedesktopDesktopServices::defaultTerminalProgram() {
    return findTerminalProgram(QString::fromLocal8Bit(qgetenv("PATH")), qgetenv("TERMINAL"));
}

bool FreedesktopDesktopServices::showInFileManager(const std::vector<std::string>& paths) {
    if (paths.empty()) return false;
    QStringList uris;
    // Without FullyEncoded the text would have some escapes decoded, such as "%20" to a space, and
    // would no longer be the encoded URI.
    for (const std::string& path : paths) uris << fileUrlFromPath(path).toString(QUrl::FullyEncoded);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(
        options_.bus.asyncCall(message, options_.showItemsTimeoutMs));
    // Worked out now because the handler runs after this call has returned. Only the first item
    // counts: for "/a/x" and "/b/y" the fallback opens "/a".
    const QUrl fallback = fileUrlFromPath(parentPath(paths.front()));
    UrlOpener opener = options_.openUrl;
    // The watcher is its own context and has no parent, so the fallback still runs when this
    // object has been destroyed. The handler must therefore capture copies, never `this`, and
    // delete the watcher itself.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [opener, fallback](QDBusPendingCallWatcher* call) {
                         if (call->isError()) runLongWork([opener, fallback] { (void)opener(fallback); });
                         call->deleteLater();
                     });
    return true;
}

bool FreedesktopDesktopServices::open(const std::string& path) { return openUrl(fileUrlFromPath(path)); }

bool FreedesktopDesktopServices::openInTerminal(const std::string& folder) {
    // Looking the terminal up reads PATH's folders, and starting it forks: both
    // off the GUI thread. What the look-up found is remembered for
    // `canOpenTerminal`, unless this object is gone by then.
    runLongWork(
        std::weak_ptr<const void>(alive_),
        [find = options_.terminalProgram, start = options_.startProcess, folder] {
            // Looked up afresh for each launch, so a terminal installed or removed since the last
            // look is noticed.
            std::optional<std::string> program = find();
            if (program) (void)start(*program, folder);
            // Reports whether a terminal was found, not whether it started: a failed start still
            // leaves `canOpenTerminal` true.
            return program.has_value();
        },
        [this](bool found) { terminalFound_ = found; });
    return true;
}

bool FreedesktopDesktopServices::canOpenTerminal() const {
    // An empty optional means "not asked yet", so a remembered false is kept too and does not
    // cause a new search at each call.
    if (!terminalFound_) terminalFound_ = options_.terminalProgram().has_value();
    return *terminalFound_;
}

bool FreedesktopDesktopServices::openUrl(const QUrl& url) {
    runLongWork([opener = options_.openUrl, url] { (void)opener(url); });
    return true;
}

}  // namespace tarnwick
