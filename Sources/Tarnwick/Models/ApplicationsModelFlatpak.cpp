// The Applications model's removal of a Flatpak application: the user
// confirms, `flatpak uninstall` removes the exact deployment (its own records
// and folders are never moved by Tarnwick), and only when it succeeded do the
// checked leftovers go to the Trash. A failure shows the program's own text
// and moves nothing.
#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Models/ApplicationsUninstallRun.h"

#include <QPointer>
#include <QString>

#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Support/CountText.h"

namespace tarnwick {

namespace {

// The command as one unbreakable run, so that a dialog never wraps it: its
// spaces and hyphens are the non-breaking kinds, and a word joiner follows
// each "/" (a line may break after a slash).
QString unbreakable(const QString& command) {
    QString text;
    for (QChar c : command) {
        if (c == QLatin1Char(' ')) {
            text += QChar(0x00A0);
        } else if (c == QLatin1Char('-')) {
            text += QChar(0x2011);
        } else {
            text += c;
            if (c == QLatin1Char('/')) text += QChar(0x2060);
        }
    }
    return text;
}

// A path as the banner shows it: the home folder as "~".
std::string shownPath(const std::string& path, const std::string& home) {
    if (!home.empty() && path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
        path[home.size()] == '/') {
        // Appended, not `"~" + rest`, which GCC 12 at -O3 takes for an
        // overlapping copy (a known false -Wrestrict).
        return std::string("~").append(path, home.size());
    }
    return path;
}

}  // namespace

void ApplicationsModel::confirmFlatpakUninstall() {
    const InstalledApp& app = run_->app;
    const QString name = utf8Text(app.name);
    const QString command = QStringLiteral("flatpak uninstall --user ") + utf8Text(app.flatpakRef.value_or(""));
    QString message = QStringLiteral("Tarnwick runs \u201C%1\u201D, which removes the app.").arg(unbreakable(command));
    if (!run_->urls.empty()) {
        message += QStringLiteral(" When it succeeds, %1 you checked %2 moved to the Trash.")
                       .arg(utf8Text(countText(run_->urls.size(), "item")),
                            run_->urls.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"));
    }
    confirmUninstallStep(QStringLiteral("Uninstall \u201C%1\u201D?").arg(name), message, QStringLiteral("Uninstall"),
                         &ApplicationsModel::runFlatpakUninstall);
}

void ApplicationsModel::runFlatpakUninstall() {
    setIsUninstalling(true);
    processTask_.start(
        [given = services_.linuxFolders, home = home_, ref = run_->app.flatpakRef.value_or(""),
         runner = services_.runCommand](std::stop_token) {
            const LinuxAppFolders folders = given ? *given : LinuxAppFolders::forHome(home);
            if (!folders.flatpakProgram) return Flatpak::UninstallOutcome{false, "flatpak is not installed."};
            return Flatpak::uninstall(*folders.flatpakProgram, ref, runner);
        },
        [this](Flatpak::UninstallOutcome outcome) {
            if (!run_) return;
            if (!outcome.succeeded) {
                setIsUninstalling(false);
                setBanner("Couldn't uninstall " + run_->app.name + kBannerDash + outcome.errorText);
                endUninstall();
                return;
            }
            flatpakRemoved();
        });
}

void ApplicationsModel::flatpakRemoved() {
    // The application is gone: it leaves the list whatever becomes of its
    // leftovers. A copy: the list's signal runs the screen's handlers.
    const InstalledApp app = run_->app;
    std::vector<InstalledApp> kept;
    for (const InstalledApp& listed : apps_) {
        if (listed.path != app.path) kept.push_back(listed);
    }
    setApps(std::move(kept));
    setFootprint(app.path, std::nullopt);
    if (run_->urls.empty()) {
        applyFlatpakLeftovers(TrashResult{});
        return;
    }
    QPointer<ApplicationsModel> self(this);
    const std::uint64_t serial = run_->serial;
    // Asked once already: the Trash asks again only for items it grades as
    // needing a look.
    services_.trashAction(run_->urls, false, [self, serial](TrashResult result) {
        if (!self || !self->run_ || self->run_->serial != serial) return;
        self->applyFlatpakLeftovers(result);
    });
}

void ApplicationsModel::applyFlatpakLeftovers(const TrashResult& result) {
    setIsUninstalling(false);
    const std::size_t moved = result.cancelled ? 0 : result.succeeded.size();
    const std::size_t failed = result.cancelled ? 0 : result.failed.size();
    std::string banner = "Uninstalled " + run_->app.name;
    if (moved > 0 || failed > 0)
        banner += kBannerDash + countText(moved, "item") + " moved to Trash";
    if (failed > 0) banner += ", " + std::to_string(failed) + " failed";
    if (result.cancelled && !run_->urls.empty()) {
        // The Trash asked again for some of them and the user declined: say
        // which stayed, since the first question said they would go.
        std::string kept;
        for (const FileURL& url : run_->urls) kept += (kept.empty() ? "" : ", ") + shownPath(url.path, home_);
        banner += kBannerDash + "left in place: " + kept;
    }
    setBanner(std::move(banner));
    if (isSelected(run_->app.path)) {
        setPlan(std::nullopt);
        setCheckedItemIDs({});
    }
    endUninstall();
}

}  // namespace tarnwick
