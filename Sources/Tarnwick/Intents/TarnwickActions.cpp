#include "Tarnwick/Intents/TarnwickActions.h"

#include <QPointer>

#include <algorithm>

#include "Tarnwick/Intents/AppLaunchBridge.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Services/Clock.h"
#include "TarnwickCLIKit/CLIRender.h"
#include "TarnwickCore/Store/Snapshots.h"
#include "TarnwickCore/Support/ByteFormatter.h"

namespace tarnwick {
namespace {

constexpr int kCaptureAttempts = 20;
constexpr std::chrono::milliseconds kCaptureRetryDelay{100};

QString text(const std::string& utf8) { return QString::fromStdString(CLIRender::displayText(utf8)); }

// The scan's message with its path shown as the command-line tool shows it.
std::string scanErrorText(ScanError error) {
    error.path = CLIRender::displayText(error.path);
    return error.errorDescription();
}

}  // namespace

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

std::string freeSpaceText(const std::vector<VolumeInfo>& volumes) {
    if (volumes.empty()) return "No mounted volumes.";
    std::string out;
    for (const VolumeInfo& volume : volumes) {
        if (!out.empty()) out += '\n';
        out += CLIRender::displayText(volume.name);
        out += ": ";
        out += ByteFormatter::string(volume.availableCapacity, "0 bytes");
        out += " free";
    }
    return out;
}

// ---------------------------------------------------------------------------

TarnwickActions::TarnwickActions(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      scanner_(services_.scanner ? *services_.scanner : DiskScanner()),
      clock_(services_.clock ? services_.clock : std::make_shared<SystemClock>()) {
    if (!services_.volumes) {
        services_.volumes = [] { return DiskInfo::mountedVolumes(false); };
    }
    new TarnwickActionsAdaptor(this);
}

TarnwickActions::~TarnwickActions() {
    stopping_.request_stop();
    workers_.waitForDone();
}

bool TarnwickActions::registerOn(QDBusConnection connection) {
    connection_ = connection;
    return connection.registerObject(QString::fromLatin1(kActionsObjectPath), this,
                                     QDBusConnection::ExportAdaptors);
}

template <typename Work>
void TarnwickActions::runOnWorker(Work work) {
    ++pendingCalls_;
    workers_.start(std::move(work));
}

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
        ++pendingCalls_;
        replyError(message, errorName(TarnwickIntentError::scanFailed),
                   errorText(TarnwickIntentError::scanFailed));
        finishCall();
        return;
    }
    const std::string path = folder.toStdString();
    const std::int64_t top = std::max(count, 0);
    runOnWorker([this, message, path, top] {
        QString answer;
        std::optional<QString> failure;
        {
            auto outcome = scanner_.scan(path, ScanOptions::defaults(), {}, stopping_.get_token());
            if (outcome) {
                answer = QString::fromStdString(
                    CLIRender::humanListing(*outcome.value().root, SizeMode::allocated, 1, top));
            } else {
                failure = QString::fromStdString(scanErrorText(outcome.error()));
            }
            // The tree is freed here, on the worker.
        }
        answerFromWorker(message, answer, failure);
    });
}

void TarnwickActions::captureSnapshot(const QDBusMessage& message) {
    message.setDelayedReply(true);
    ++pendingCalls_;
    attemptCapture(nextCall_++, message, 1);
}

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
    if (model->scanState().kind() != ScanState::Kind::complete || !model->scanState().result()) {
        replyError(message, errorName(TarnwickIntentError::noScan),
                   errorText(TarnwickIntentError::noScan));
        finishCall();
        return;
    }
    std::shared_ptr<const ScanResult> result = model->scanState().result();
    --pendingCalls_;  // runOnWorker counts it again
    runOnWorker([this, message, result = std::move(result)]() mutable {
        QString answer;
        std::optional<QString> failure;
        const ScanSnapshot snapshot = ScanSnapshot::capture(*result, 4, 1'000'000);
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

void TarnwickActions::openInTarnwick(const QString& folder) {
    if (services_.activate) services_.activate();
    if (!folder.startsWith(QLatin1Char('/'))) return;
    std::string path = folder.toStdString();
    if (services_.launch == nullptr) return;
    if (AppModel* model = services_.launch->model()) {
        model->scan(ScanTarget::folder(std::move(path)));
    } else {
        services_.launch->setPendingScanPath(std::move(path));
    }
}

// ---------------------------------------------------------------------------

TarnwickActionsAdaptor::TarnwickActionsAdaptor(TarnwickActions* actions)
    : QDBusAbstractAdaptor(actions), actions_(actions) {}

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
