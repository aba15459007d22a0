// ApplicationsModel: the uninstall: refusing Tarnwick itself and protected
// applications, quitting a running application, the move to the Trash and
// what its outcome leaves.
#include "Tarnwick/Models/ApplicationsModel.h"
#include "Tarnwick/Models/TrashActivity.h"

#include <QPointer>
#include <QString>

#include <algorithm>

#include "Tarnwick/Models/ApplicationsUninstallRun.h"
#include "Tarnwick/Services/Clock.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Services/ProcessControl.h"
#include "Tarnwick/Support/GuiThread.h"
#include "Tarnwick/Support/Utf8Text.h"
#include "TarnwickCore/Platform/CanonicalPath.h"
#include "TarnwickCore/Platform/ProcessTable.h"
#include "TarnwickCore/Platform/UserHome.h"
#include "TarnwickCore/Support/CountText.h"

namespace tarnwick {
namespace {

}  // namespace

// ---------------------------------------------------------------------------
// Uninstall

bool ApplicationsModel::isSelf(const InstalledApp& app, const std::optional<std::string>& ownExecutable) {
    // The identifier is compared first and without regard to case, so a copy of this application
    // kept in another folder is recognized as well. A different identifier does not settle the
    // matter: the path is still looked at.
    if (app.bundleIdentifier) {
        QString identifier = utf8Text(*app.bundleIdentifier);
        if (identifier.compare(utf8Text(kOwnBundleIdentifier), Qt::CaseInsensitive) == 0) return true;
    }
    // With no known executable or an empty path the answer is false. Otherwise the executable has
    // to be the application's path itself or lie below it, and the application's path is made
    // canonical first so that a link to it still matches.
    if (!ownExecutable || app.path.empty()) return false;
    return platform::pathIsAtOrUnder(*ownExecutable, canonicalPath(app.path));
}

bool ApplicationsModel::isSelf(const InstalledApp& app) const {
    // An executable given in the services wins. Otherwise the platform is asked once per process,
    // and the static keeps that answer for later calls.
    if (!services_.ownExecutable) {
        static const std::optional<std::string> own = platform::currentExecutable();
        return isSelf(app, own);
    }
    return isSelf(app, services_.ownExecutable);
}

// Starts a run: the refusals come first, then the checked items are gathered into `run_`, and the
// run goes to the process check or directly to the Trash. A refusal only sets a banner and leaves
// no run behind, so it needs no `endUninstall`.
void ApplicationsModel::uninstallSelected() {
    if (run_) return;
    if (!selectedApp_ || !plan_ || checkedItemIDs_.empty()) return;
    const InstalledApp app = *selectedApp_;
    if (isSelf(app)) {
        setBanner(std::string(ProtectedApplications::selfReason));
        return;
    }
    if (const ProtectedApplicationRule* rule = ProtectedApplications::match(app.bundleIdentifier)) {
        setBanner(rule->reason);
        return;
    }
    if (app.isSystemApp) {
        setBanner(std::string(kSystemAppRefusal));
        return;
    }
    auto run = std::make_unique<UninstallRun>();
    // Each run takes a new number. Answers that arrive later compare it with the current run's, so
    // an answer meant for an ended run cannot act on its successor.
    run->serial = ++runSerial_;
    run->app = app;
    run->plan = *plan_;
    run->items = checkedItems();
    // Both sides are standardized before they are compared, so that the bundle is recognized among
    // the items even when its path is written differently there.
    const std::string bundle = standardizedPath(app.path);
    for (const LeftoverItem& item : run->items) {
        const bool isBundle = standardizedPath(item.path) == bundle;
        if (isBundle) run->removesBundle = true;
        // A Flatpak's own folder is removed by flatpak, never moved.
        if (isBundle && app.kind == ApplicationKind::flatpak) continue;
        run->urls.push_back(FileURL{item.path, item.isDirectory});
    }
    run_ = std::move(run);
    emit isUninstallBusyChanged();

    // Only leftovers are checked: the program itself stays, so whether it is running is not asked
    // and nobody is told to quit it.
    if (!run_->removesBundle) {
        moveToTrash();
        return;
    }
    // The worker gets its own copies of the process control and the application and never touches
    // the model. The second function handles the answer and looks at `run_` again, because the run
    // may have ended meanwhile.
    processTask_.start(
        [control = services_.processControl, app](std::stop_token) {
            return !control->runningProcesses(app).empty();
        },
        [this](bool running) {
            if (!run_) return;
            if (running) askToQuit();
            else moveToTrash();
        });
}

// Asks a destructive question about the current run, which must exist. Button 0 calls `proceed`;
// any other answer ends the run.
void ApplicationsModel::confirmUninstallStep(QString title, QString message, QString button,
                                             void (ApplicationsModel::*proceed)()) {
    Confirmation question;
    question.title = std::move(title);
    question.message = std::move(message);
    question.buttons = {std::move(button), QStringLiteral("Cancel")};
    question.destructiveButton = 0;
    // Return never answers a destructive button on this desktop.
    question.defaultButton = 1;
    question.cancelButton = 1;
    question.style = AlertStyle::warning;
    // Without a presenter nobody can consent, so the run ends here instead of staying busy
    // forever.
    if (!services_.presenter) {
        endUninstall();
        return;
    }
    QPointer<ApplicationsModel> self(this);
    const std::uint64_t serial = run_->serial;
    services_.presenter->confirm(question, [self, serial, proceed](int answer) {
        // The answer may come after the model is destroyed or the run is over. The guarded pointer
        // and the serial catch both, and `proceed` can then rely on `run_`.
        if (!self || !self->run_ || self->run_->serial != serial) return;
        if (answer == 0) {
            (self->*proceed)();
        } else {
            self->endUninstall();
        }
    });
}

void ApplicationsModel::askToQuit() {
    const QString name = utf8Text(run_->app.name);
    confirmUninstallStep(name + QStringLiteral(" Is Running"),
                         QStringLiteral("Quit ") + name +
                             QStringLiteral(" and continue uninstalling it? Any unsaved work in the app will be lost."),
                         QStringLiteral("Quit and Uninstall"), &ApplicationsModel::quitAndContinue);
}

// Called first with `force` false and, if that time runs out, once more with true. `forced`
// remembers which round is waiting, and `pollQuit` reads it at the deadline.
void ApplicationsModel::sendQuit(bool force) {
    run_->forced = force;
    processTask_.start(
        [control = services_.processControl, app = run_->app, force](std::stop_token) {
            return control->signalAll(app, force);
        },
        [this, force](int) {
            if (!run_) return;
            // The deadline counts from the moment the signals were sent, so time spent in the
            // worker does not shorten the application's chance to quit.
            run_->deadline = services_.clock->now() + (force ? kForceQuitTimeout : kQuitTimeout);
            quitTimer_ = services_.clock->repeating(kQuitPollInterval, [this] { pollQuit(); });
        });
}

void ApplicationsModel::pollQuit() {
    // One look at a time; a tick that finds the last one still running waits.
    if (processTask_.isRunning() || !run_) return;
    processTask_.start(
        [control = services_.processControl, app = run_->app](std::stop_token) {
            return !control->runningProcesses(app).empty();
        },
        [this](bool running) {
            if (!run_) return;
            if (!running) {
                quitTimer_.reset();
                moveToTrash();
                return;
            }
            // The deadline is tested only after a look that found the application running, so one
            // that quits at the last moment still goes on to the Trash.
            if (services_.clock->now() < run_->deadline) return;
            quitTimer_.reset();
            if (!run_->forced) {
                sendQuit(true);
                return;
            }
            // Moving a program's files while it runs lets it write them again,
            // and the outcome would claim an uninstall that did not happen.
            setBanner("Couldn't uninstall " + run_->app.name + kBannerDash +
                      "it is still running. Nothing was moved.");
            endUninstall();
        });
}

// The last step of each road through the run. A Flatpak whose own folder is checked turns off to
// its own confirmation, since `urls` leaves that folder out.
void ApplicationsModel::moveToTrash() {
    if (run_->app.kind == ApplicationKind::flatpak && run_->removesBundle) {
        confirmFlatpakUninstall();
        return;
    }
    setIsUninstalling(true);
    QPointer<ApplicationsModel> self(this);
    const std::uint64_t serial = run_->serial;
    services_.trashAction(run_->urls, true, trashActivity_->follow([self, serial](TrashResult result) {
                              // A late answer is dropped before it touches any state. For the
                              // current run the outcome is applied first and the run ended last,
                              // because `applyOutcome` still reads `run_`.
                              if (!self || !self->run_ || self->run_->serial != serial) return;
                              self->setIsUninstalling(false);
                              self->applyOutcome(result);
                              self->endUninstall();
                          }));
}

// Brings the model in line with what really moved. A cancelled or empty result changes nothing,
// not even the banner; otherwise the cases are all moved, none moved and some of each.
void ApplicationsModel::applyOutcome(const TrashResult& result) {
    if (result.cancelled) return;
    const std::size_t succeeded = result.succeeded.size();
    const std::size_t failed = result.failed.size();
    if (succeeded == 0 && failed == 0) return;
    // A copy: the list's and the plan's signals below run the screen's
    // handlers while this reads the run.
    const InstalledApp app = run_->app;
    // Taken before the list changes, as the handlers run by `setApps` may act on the selection.
    // The plan and the checks on screen are touched only if they belong to this application.
    const bool stillSelected = isSelected(app.path);

    std::set<std::string> moved;
    for (const FileURL& url : result.succeeded) moved.insert(standardizedPath(url.path));
    const bool bundleMoved = moved.count(standardizedPath(app.path)) != 0;

    if (bundleMoved) {
        // The application is gone from the disk: it leaves the list and its
        // footprint is forgotten.
        std::vector<InstalledApp> kept;
        for (const InstalledApp& listed : apps_) {
            if (listed.path != app.path) kept.push_back(listed);
        }
        setApps(std::move(kept));
        setFootprint(app.path, std::nullopt);
    }

    if (failed == 0) {
        if (run_->removesBundle) {
            setBanner("Uninstalled " + app.name + kBannerDash + countText(succeeded, "item") +
                      " moved to Trash");
            if (stillSelected) {
                setPlan(std::nullopt);
                setCheckedItemIDs({});
            }
        } else {
            setBanner("Removed " + countText(succeeded, "item") + " for " + app.name);
            if (stillSelected) setCheckedItemIDs({});
            // The application stays installed and only leftovers went, so its footprint is
            // measured again.
            remeasure(app);
        }
        return;
    }
    if (succeeded == 0) {
        setBanner("Couldn't uninstall " + app.name + kBannerDash + countText(failed, "item") +
                  " failed");
        return;
    }
    setBanner("Partially uninstalled " + app.name + kBannerDash + countText(succeeded, "item") +
              " moved to Trash, " + std::to_string(failed) + " failed");
    // What moved is no longer on the disk: it leaves the plan, the checks and
    // the footprint.
    AppUninstallPlan left = run_->plan;
    std::erase_if(left.items, [&moved](const LeftoverItem& item) { return moved.count(standardizedPath(item.path)) != 0; });
    if (!bundleMoved) setFootprint(app.path, left.totalAllocatedSize());
    if (stillSelected && plan_) {
        // The plan on screen may have been replaced since the run began, so the moved items are
        // taken out of the present one, not overwritten with the run's copy.
        AppUninstallPlan current = *plan_;
        std::erase_if(current.items,
                      [&moved](const LeftoverItem& item) { return moved.count(standardizedPath(item.path)) != 0; });
        std::set<std::string> checked;
        for (const std::string& id : checkedItemIDs_) {
            if (moved.count(standardizedPath(id)) == 0) checked.insert(id);
        }
        setPlan(std::move(current));
        setCheckedItemIDs(std::move(checked));
    }
}

// Ends the run from any stage. The timer and the worker stop before `run_` goes, and without a run
// no signal is sent, so a second call is harmless.
void ApplicationsModel::endUninstall() {
    quitTimer_.reset();
    processTask_.stop();
    if (!run_) return;
    run_.reset();
    emit isUninstallBusyChanged();
}

}  // namespace tarnwick
