/*
 * Answers D-Bus calls for free space, a folder scan, a snapshot and opening a folder. The adaptor
 * at the end passes each call on; calls with an answer are marked as delayed, do their slow work
 * on a thread pool and post the text back to the GUI thread, which sends the reply. Scan calls for
 * the same folder share one job, jobs queue for a limited number of lanes, and a job whose callers
 * have all left the bus is stopped. A count of pending calls rises when a call is taken on and
 * falls when it is answered or its caller leaves. The bookkeeping belongs to the GUI thread; a
 * job's waiter list is also reached by its worker, under the job's lock.
 */
#include "Tarnwick/Intents/TarnwickActions.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <utility>

#include "Tarnwick/Intents/AppLaunchBridge.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Models/SnapshotsModel.h"
#include "Tarnwick/Services/Clock.h"
#include "TarnwickCLIKit/CLIRender.h"
#include "TarnwickCore/Platform/TrashFolders.h"
#include "TarnwickCore/Support/Utf8.h"
#include "TarnwickCore/Store/Snapshots.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

// With 20 attempts 100 ms apart, attempts 1 to 19 each schedule the next one and attempt 20
// schedules the error, so a caller hears that the app is not ready after about 20 × 100 ms = 2
// seconds.
constexpr int kCaptureAttempts = 20;
constexpr std::chrono::milliseconds kCaptureRetryDelay{100};

QString text(const std::string& utf8) { return QString::fromStdString(displayText(utf8)); }

// The scan's message with its path shown as the command-line tool shows it.
std::string scanErrorText(ScanError error) {
    // The error was taken by value, so rewriting its path leaves the caller's error as it was.
    error.path = displayText(error.path);
    return error.errorDescription();
}

}  // namespace

// The switch has no default, so a compiler can warn when an enumerator is added without a name; a
// value outside the enumerators gets the general failure name.
QString errorName(TarnwickIntentError error) {
    switch (error) {
        case TarnwickIntentError::appNotReady: return QStringLiteral("com.tarnwick.app.Error.AppNotReady");
        case TarnwickIntentError::noScan: return QStringLiteral("com.tarnwick.app.Error.NoScan");
        case TarnwickIntentError::scanFailed: return QStringLiteral("com.tarnwick.app.Error.ScanFailed");
    }
    return QString::fromLatin1(kFailedErrorName);
}

QString errorText(TarnwickIntentError error) {
    switch (error) {
        case TarnwickIntentError::appNotReady:
            return QStringLiteral("Open Tarnwick and try this shortcut again.");
        case TarnwickIntentError::noScan:
            return QStringLiteral("Scan a folder in Tarnwick before capturing a snapshot.");
        case TarnwickIntentError::scanFailed:
            return QStringLiteral("The folder could not be scanned.");
    }
    return {};
}

// The table is built on the first call and kept for the rest of the run, so the returned reference
// stays valid.
const std::vector<TarnwickShortcut>& tarnwickShortcuts() {
    static const std::vector<TarnwickShortcut> shortcuts = {
        {QStringLiteral("GetFreeSpace"),
         {QStringLiteral("Get free space with Tarnwick"), QStringLiteral("How much free space in Tarnwick")},
         QStringLiteral("Get Free Space"),
         QStringLiteral("internaldrive")},
        {QStringLiteral("ScanFolder"),
         {QStringLiteral("Scan a folder with Tarnwick"), QStringLiteral("Show top items in Tarnwick")},
         QStringLiteral("Scan Folder"),
         QStringLiteral("folder")},
        {QStringLiteral("CaptureSnapshot"),
         {QStringLiteral("Capture a snapshot with Tarnwick"), QStringLiteral("Save a snapshot in Tarnwick")},
         QStringLiteral("Capture Snapshot"),
         QStringLiteral("clock.arrow.circlepath")},
        {QStringLiteral("OpenInTarnwick"),
         {QStringLiteral("Open Tarnwick"), QStringLiteral("Open a folder in Tarnwick")},
         QStringLiteral("Open in Tarnwick"),
         QStringLiteral("arrow.up.forward.app")},
    };
    return shortcuts;
}

// Gives one line per volume, in the order given. The line break goes in before every volume but
// the first, so the text has no trailing newline; an empty list gives a sentence instead of an
// empty answer.
std::string freeSpaceText(const std::vector<VolumeInfo>& volumes) {
    if (volumes.empty()) return "No mounted volumes.";
    std::string out;
    for (const VolumeInfo& volume : volumes) {
        if (!out.empty()) out += '\n';
        out += displayText(volume.name);
        out += ": ";
        out += ByteFormatter::string(volume.availableCapacity, "0 bytes");
        out += " free";
    }
    return out;
}

// ---------------------------------------------------------------------------

namespace {
constexpr QLatin1StringView kFileURLPrefix("file://");
}  // namespace

// A bus string must be valid Unicode, while a path may hold arbitrary bytes. A valid path travels
// as it is; any other is percent-encoded behind the file prefix, which leaves plain ASCII that
// `folderFromBusArgument` can turn back into the same bytes.
QString folderBusArgument(const std::string& path) {
    if (isValidUtf8(path)) return QString::fromStdString(path);
    return kFileURLPrefix + QString::fromLatin1(platform::percentEncodePath(path));
}

std::optional<std::string> folderFromBusArgument(const QString& argument) {
    if (argument.startsWith(QLatin1Char('/'))) return argument.toStdString();
    if (!argument.startsWith(kFileURLPrefix)) return std::nullopt;
    std::string path = QByteArray::fromPercentEncoding(argument.mid(kFileURLPrefix.size()).toUtf8()).toStdString();
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
}

// One ScanFolder scan and the calls that wait for it.
struct TarnwickActions::ScanJob {
    struct Waiter {
        QDBusMessage message;
        std::int64_t top = 0;
    };

    std::string path;
    // The GUI thread requests the stop; the scan on the worker sees it through the token.
    std::stop_source stop;
    bool abandoned = false;  // GUI thread
    // The GUI thread adds and drops waiters until the worker, its scan done,
    // takes them (`closed`); a later call for the same folder needs a new scan.
    std::mutex lock;
    // Guarded by `lock`, like `closed`. One entry per call, so a caller that asked twice stands
    // here twice.
    std::vector<Waiter> waiters;
    bool closed = false;
};

TarnwickActions::TarnwickActions(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      scanner_(services_.scanner ? *services_.scanner : DiskScanner()),
      clock_(services_.clock ? services_.clock : std::make_shared<SystemClock>()) {
    // `getFreeSpace` calls this function on a worker thread, so a replacement handed in must not
    // depend on the GUI thread.
    if (!services_.volumes) {
        services_.volumes = [] { return DiskInfo::mountedVolumes(false); };
    }
    // Matches the limit in `startScans`, so a job counted as running does not have to wait for a
    // thread of this pool.
    scanWorkers_.setMaxThreadCount(kScanLanes);
    callers_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&callers_, &QDBusServiceWatcher::serviceUnregistered, this,
            &TarnwickActions::callerLeft);
    // The adaptor is owned by this object as its child. It has to exist before `registerOn`, which
    // exports the adaptors and not this object's own methods.
    new TarnwickActionsAdaptor(this);
}

// The workers use `this`, the scanner and the services, so both pools must be idle before the
// members go. Running scans are asked to stop first to keep the wait short. Answers still queued
// for the GUI thread are dropped along with this object.
TarnwickActions::~TarnwickActions() {
    waitingScans_.clear();
    for (const std::shared_ptr<ScanJob>& job : runningScans_) job->stop.request_stop();
    workers_.waitForDone();
    scanWorkers_.waitForDone();
}

// Replies and the watch on callers must use the connection the calls arrive on, so both are set
// before the object can be reached. The result is false when the bus connection refuses the
// registration.
bool TarnwickActions::registerOn(QDBusConnection connection) {
    connection_ = connection;
    callers_.setConnection(connection);
    return connection.registerObject(QString::fromLatin1(kActionsObjectPath), this,
                                     QDBusConnection::ExportAdaptors);
}

// Call this on the GUI thread: the count is not synchronised. The work must end in exactly one
// `answerFromWorker`, whose `finishCall` takes the count back down.
template <typename Work>
void TarnwickActions::runOnWorker(Work work) {
    ++pendingCalls_;
    workers_.start(std::move(work));
}

// The count falls before the callback runs, so the callback already sees this call as done.
void TarnwickActions::finishCall() {
    --pendingCalls_;
    if (services_.answered) services_.answered();
}

void TarnwickActions::reply(const QDBusMessage& message, const QString& value) {
    connection_.send(message.createReply(value));
}

void TarnwickActions::replyError(const QDBusMessage& message, const QString& name,
                                 const QString& value) {
    connection_.send(message.createErrorReply(name, value));
}

// Called on a worker. A set `failure` wins over `answer`, and the values are captured by copy
// because the worker's own are gone by the time the GUI thread runs this.
void TarnwickActions::answerFromWorker(const QDBusMessage& message, const QString& answer,
                                       const std::optional<QString>& failure) {
    // Only the text crosses back; the reply is sent from the GUI thread.
    QMetaObject::invokeMethod(this, [this, message, answer, failure] {
        if (failure) {
            replyError(message, QString::fromLatin1(kFailedErrorName), *failure);
        } else {
            reply(message, answer);
        }
        finishCall();
    }, Qt::QueuedConnection);
}

// Marking the message as delayed keeps Qt from sending the adaptor's empty return value as the
// answer.
void TarnwickActions::getFreeSpace(const QDBusMessage& message) {
    message.setDelayedReply(true);
    runOnWorker([this, message] {
        answerFromWorker(message, QString::fromStdString(freeSpaceText(services_.volumes())), std::nullopt);
    });
}

void TarnwickActions::scanFolder(const QString& folder, int count, const QDBusMessage& message) {
    message.setDelayedReply(true);
    // Only an absolute path names a folder; nothing here ever meets a shell.
    if (!folder.startsWith(QLatin1Char('/'))) {
        // Counted only so that `finishCall` balances it; this call reaches neither a job nor the
        // watch on its caller.
        ++pendingCalls_;
        replyError(message, errorName(TarnwickIntentError::scanFailed),
                   errorText(TarnwickIntentError::scanFailed));
        finishCall();
        return;
    }
    // A caller that wants no reply would learn nothing from the scan.
    if (!message.isReplyRequired()) return;
    const std::string path = folder.toStdString();
    // A negative count is raised to zero: -3 becomes 0, and 5 stays 5.
    ScanJob::Waiter waiter{message, std::max(count, 0)};
    ++pendingCalls_;
    // Each counted scan call takes one hold on its caller, given back by `releaseCaller` when it
    // is answered or dropped whole by `callerLeft`.
    watchCaller(message.service());

    // The same folder, scanned or waiting for a lane: its scan serves this call too.
    auto joined = [&](const std::shared_ptr<ScanJob>& job) {
        // An abandoned scan has been told to stop, so joining it would give this call a cancelled
        // result; it gets a fresh job instead.
        if (job->abandoned || job->path != path) return false;
        std::lock_guard lock(job->lock);
        // Checked under the lock the worker closes the job with, so a waiter is either added
        // before the worker takes the list or goes to a new job. None is left behind in a finished
        // one.
        if (job->closed) return false;
        job->waiters.push_back(waiter);
        return true;
    };
    // The search ends at the first job that accepts the waiter, so a call is added to one job at
    // most.
    if (std::any_of(runningScans_.begin(), runningScans_.end(), joined) ||
        std::any_of(waitingScans_.begin(), waitingScans_.end(), joined))
        return;
    auto job = std::make_shared<ScanJob>();
    job->path = path;
    job->waiters.push_back(std::move(waiter));
    waitingScans_.push_back(std::move(job));
    startScans();
}

// Fills free lanes in order of arrival. It runs when a job is queued and when one ends; without
// the second, jobs left waiting would not start until another call came.
void TarnwickActions::startScans() {
    while (static_cast<int>(runningScans_.size()) < kScanLanes && !waitingScans_.empty()) {
        std::shared_ptr<ScanJob> job = std::move(waitingScans_.front());
        waitingScans_.pop_front();
        runningScans_.push_back(job);
        notify(job->path, ScanFolderEvent::started);
        scanWorkers_.start([this, job] {
            struct Answer {
                QDBusMessage message;
                QString text;
                bool failed = false;
            };
            std::vector<Answer> answers;
            bool cancelled = false;
            {
                // The listing shows the first level only: the folders there
                // stay collapsed leaves with their totals, nothing below is kept.
                ScanOptions options = ScanOptions::defaults();
                options.maximumDepth = 0;
                auto outcome = scanner_.scan(job->path, options, {}, job->stop.get_token());
                // Kept apart from other failures because `scanEnded` reports it as a different
                // event.
                cancelled = !outcome && outcome.error().kind == ScanError::Kind::cancelled;
                std::vector<ScanJob::Waiter> waiters;
                {
                    std::lock_guard lock(job->lock);
                    // From here on the job takes no more waiters and `callerLeft` leaves its calls
                    // alone. Closing and taking the list happen under one lock, so no waiter slips
                    // in between.
                    job->closed = true;
                    waiters.swap(job->waiters);
                }
                // Waiters asking for 10, 10 and 5 items cost two renderings, since the second 10
                // finds its text already made.
                std::map<std::int64_t, QString> listings;  // one text per count asked for
                for (ScanJob::Waiter& waiter : waiters) {
                    Answer answer{std::move(waiter.message), {}, !outcome};
                    if (!outcome) {
                        answer.text = QString::fromStdString(scanErrorText(outcome.error()));
                    } else {
                        auto [listing, made] = listings.try_emplace(waiter.top);
                        if (made)
                            listing->second = QString::fromStdString(CLIRender::humanListing(
                                *outcome.value().root, SizeMode::allocated, 1, waiter.top));
                        answer.text = listing->second;
                    }
                    answers.push_back(std::move(answer));
                }
                // The tree is freed here, on the worker.
            }
            QMetaObject::invokeMethod(this, [this, job, answers = std::move(answers), cancelled] {
                // An abandoned job has no waiters left, so this loop does nothing and only the end
                // of the job is recorded.
                for (const Answer& answer : answers) {
                    if (answer.failed)
                        replyError(answer.message, QString::fromLatin1(kFailedErrorName), answer.text);
                    else
                        reply(answer.message, answer.text);
                    releaseCaller(answer.message.service());
                    finishCall();
                }
                scanEnded(job, cancelled);
            }, Qt::QueuedConnection);
        });
    }
}

void TarnwickActions::scanEnded(const std::shared_ptr<ScanJob>& job, bool cancelled) {
    // The job leaves the running list before `startScans` counts it, otherwise its lane would
    // still look taken.
    std::erase(runningScans_, job);
    notify(job->path, cancelled ? ScanFolderEvent::cancelled : ScanFolderEvent::finished);
    startScans();
}

// A running job stays in its lane until the worker returns and `scanEnded` reports how it ended. A
// waiting job has no worker to do that, so it is removed and reported as cancelled here.
void TarnwickActions::abandon(const std::shared_ptr<ScanJob>& job) {
    job->abandoned = true;
    job->stop.request_stop();
    notify(job->path, ScanFolderEvent::abandoned);
    if (auto waiting = std::find(waitingScans_.begin(), waitingScans_.end(), job);
        waiting != waitingScans_.end()) {
        waitingScans_.erase(waiting);
        notify(job->path, ScanFolderEvent::cancelled);
    }
}

// Counts the open scan calls per caller and watches the name once: two calls give a count of 2 and
// one watch. Without a sender name or a bus there is nothing to watch, and `releaseCaller` later
// finds no entry and returns.
void TarnwickActions::watchCaller(const QString& caller) {
    if (caller.isEmpty() || !connection_.isConnected()) return;
    if (callerCalls_[caller]++ > 0) return;
    callers_.addWatchedService(caller);
    // The caller may have left before the watch was in place. The bus
    // answers in order, so asking after it misses nothing.
    QDBusConnectionInterface* bus = connection_.interface();
    if (bus == nullptr) return;
    auto* pending = new QDBusPendingCallWatcher(
        bus->asyncCall(QStringLiteral("NameHasOwner"), caller), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [this, caller](QDBusPendingCallWatcher* watcher) {
                watcher->deleteLater();
                const QDBusPendingReply<bool> owned = *watcher;
                // A failed query says nothing about the caller, so its calls stay and the watch
                // goes on.
                if (!owned.isError() && !owned.value() && callerCalls_.contains(caller))
                    callerLeft(caller);
            });
}

void TarnwickActions::callerLeft(const QString& caller) {
    // Both the watch and the ownership query can report the same departure; erasing the entry
    // makes the second report do nothing.
    if (callerCalls_.erase(caller) == 0) return;
    callers_.removeWatchedService(caller);
    std::vector<std::shared_ptr<ScanJob>> unwanted;
    auto drop = [&](const std::shared_ptr<ScanJob>& job) {
        std::lock_guard lock(job->lock);
        // Once closed, the answers are on their way and end the calls.
        if (job->closed) return;
        const std::size_t before = job->waiters.size();
        std::erase_if(job->waiters, [&](const ScanJob::Waiter& w) {
            return w.message.service() == caller;
        });
        // These calls get no reply, so the count is lowered here without `finishCall`: if two of
        // three waiters belong to the caller, it falls by 2 and the job goes on for the third.
        pendingCalls_ -= static_cast<int>(before - job->waiters.size());
        if (job->waiters.empty() && !job->abandoned) unwanted.push_back(job);
    };
    for (const std::shared_ptr<ScanJob>& job : runningScans_) drop(job);
    for (const std::shared_ptr<ScanJob>& job : waitingScans_) drop(job);
    // Done after both loops because `abandon` may erase from the waiting list, which would
    // invalidate the iteration over it.
    for (const std::shared_ptr<ScanJob>& job : unwanted) abandon(job);
}

// Gives back one hold and ends the watch with the last. The entry may already be gone when the
// caller left after its job was closed.
void TarnwickActions::releaseCaller(const QString& caller) {
    auto found = callerCalls_.find(caller);
    if (found == callerCalls_.end()) return;
    if (--found->second == 0) {
        callerCalls_.erase(found);
        callers_.removeWatchedService(caller);
    }
}

void TarnwickActions::notify(const std::string& path, ScanFolderEvent event) {
    if (services_.scanEvent) services_.scanEvent(path, event);
}

void TarnwickActions::captureSnapshot(const QDBusMessage& message) {
    message.setDelayedReply(true);
    ++pendingCalls_;
    // The number identifies this call's timer in `retries_`, so several captures can wait at the
    // same time.
    attemptCapture(nextCall_++, message, 1);
}

// Runs once per try. Without a model it schedules itself again rather than blocking the GUI
// thread, which the main window needs in order to start up and hand over its model.
void TarnwickActions::attemptCapture(std::uint64_t call, QDBusMessage message, int attempt) {
    retries_.erase(call);
    AppModel* model = services_.launch != nullptr ? services_.launch->model() : nullptr;
    if (model == nullptr) {
        // Not ready yet: wait a little for the main window's start-up.
        if (attempt >= kCaptureAttempts) {
            retries_[call] = clock_->singleShot(kCaptureRetryDelay, [this, call, message] {
                retries_.erase(call);
                replyError(message, errorName(TarnwickIntentError::appNotReady),
                           errorText(TarnwickIntentError::appNotReady));
                finishCall();
            });
            return;
        }
        retries_[call] = clock_->singleShot(kCaptureRetryDelay, [this, call, message, attempt] {
            attemptCapture(call, message, attempt + 1);
        });
        return;
    }
    if (model->scanRoad().scanState().kind() != ScanState::Kind::complete || !model->scanRoad().scanState().result()) {
        replyError(message, errorName(TarnwickIntentError::noScan),
                   errorText(TarnwickIntentError::noScan));
        finishCall();
        return;
    }
    // Shares ownership of the result, so it stays alive for the worker even if the model moves on
    // to another scan.
    std::shared_ptr<const ScanResult> result = model->scanRoad().scanState().result();
    --pendingCalls_;  // runOnWorker counts it again
    runOnWorker([this, message, result = std::move(result)]() mutable {
        QString answer;
        std::optional<QString> failure;
        const ScanSnapshot snapshot = SnapshotsModel::captureOf(*result);
        // The snapshot has been made, so the worker lets go of the scan result before the slower
        // disk work; the lambda is mutable for this.
        result.reset();
        auto store = SnapshotStore::open(services_.snapshotsDirectory);
        if (!store) {
            failure = QString::fromStdString(store.error().message);
        } else if (auto saved = store.value()->save(snapshot); !saved) {
            failure = QString::fromStdString(saved.error().message);
        } else {
            answer = QStringLiteral("Saved snapshot ") + QString::fromStdString(snapshot.id.text()) +
                     QStringLiteral(" of ") + text(snapshot.rootPath) + QStringLiteral(".");
        }
        answerFromWorker(message, answer, failure);
    });
}

// The application is activated first, whatever the argument, so an empty or unusable folder still
// brings it up. A usable one is scanned at once when there is a model, else left with the bridge,
// where it replaces a folder already waiting.
void TarnwickActions::openInTarnwick(const QString& folder) {
    if (services_.activate) services_.activate();
    std::optional<std::string> named = folderFromBusArgument(folder);
    if (!named) return;
    std::string path = std::move(*named);
    if (services_.launch == nullptr) return;
    if (AppModel* model = services_.launch->model()) {
        model->scanRoad().scan(ScanTarget::folder(std::move(path)));
    } else {
        services_.launch->setPendingScanPath(std::move(path));
    }
}

// ---------------------------------------------------------------------------

TarnwickActionsAdaptor::TarnwickActionsAdaptor(TarnwickActions* actions)
    : QDBusAbstractAdaptor(actions), actions_(actions) {}

// The empty return value is not what the caller receives: the message is marked as delayed and the
// real answer follows later. The other two methods that return a string work the same way.
QString TarnwickActionsAdaptor::GetFreeSpace(const QDBusMessage& message) {
    actions_->getFreeSpace(message);
    return {};
}

QString TarnwickActionsAdaptor::ScanFolder(const QString& folder, int count,
                                           const QDBusMessage& message) {
    actions_->scanFolder(folder, count, message);
    return {};
}

QString TarnwickActionsAdaptor::CaptureSnapshot(const QDBusMessage& message) {
    actions_->captureSnapshot(message);
    return {};
}

void TarnwickActionsAdaptor::OpenInTarnwick(const QString& folder) {
    actions_->openInTarnwick(folder);
}

}  // namespace tarnwick
