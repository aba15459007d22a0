// TarnwickActions: the four actions other programs call over the session bus
// (com.tarnwick.app, object /com/tarnwick/app/Actions, interface
// com.tarnwick.app.Actions): the free space of every volume, a listing of a
// scanned folder, a snapshot of the scan shown in the application, and opening
// the application on a folder. Also the published phrases of the actions.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/System/DiskInfo.h"

namespace tarnwick {

class AppLaunchBridge;

class Clock;
class ClockTimer;

// The names on the bus.
inline constexpr const char* kTarnwickBusName = "com.tarnwick.app";
inline constexpr const char* kActionsObjectPath = "/com/tarnwick/app/Actions";
inline constexpr const char* kActionsInterface = "com.tarnwick.app.Actions";

// A folder as OpenInTarnwick's text argument: the path itself when it is
// UTF-8, else a "file://" URL whose other bytes are percent-encoded (a D-Bus
// text holds only UTF-8, and a folder's name need not be). Pure.
QString folderBusArgument(const std::string& path);
// The folder that OpenInTarnwick's argument names, byte for byte: an
// absolute path as it is, or the path of a "file:///" URL percent-decoded;
// absent for anything else (empty, relative). Pure.
std::optional<std::string> folderFromBusArgument(const QString& argument);

// The failures the actions report with a text of their own.
enum class TarnwickIntentError { appNotReady, noScan, scanFailed };

// The D-Bus error name ("com.tarnwick.app.Error.AppNotReady", ...).
QString errorName(TarnwickIntentError error);
// The text people see ("Open Tarnwick and try this shortcut again.", ...).
QString errorText(TarnwickIntentError error);
// The error name of every other failure; its message is the failure's text.
inline constexpr const char* kFailedErrorName = "com.tarnwick.app.Error.Failed";

// One published action: its method, phrases (with "Tarnwick" for the
// application's name), short title and symbol. Nothing on Linux consumes the
// phrases; they are published as annotations of the introspection data.
struct TarnwickShortcut {
    QString method;
    QStringList phrases;
    QString shortTitle;
    QString symbol;
};
// The four actions in their published order.
const std::vector<TarnwickShortcut>& tarnwickShortcuts();

// The text of the free-space action: "No mounted volumes." for an empty list,
// otherwise one line per volume, "<name>: <bytes> free", joined by "\n" with
// none at the end; nothing free reads "0 bytes". Valid UTF-8.
std::string freeSpaceText(const std::vector<VolumeInfo>& volumes);

// What became of one ScanFolder scan (`TarnwickActions::Services::scanEvent`).
enum class ScanFolderEvent {
    started,    // it was given a lane and began
    abandoned,  // nobody waits for it any more: it is being stopped
    finished,   // it ended and its listing went to the callers still waiting
    cancelled,  // it ended cancelled, or was dropped before it began
};

// The actions' logic and their object on the bus. GUI thread; the blocking
// work runs on the object's own workers and only its text comes back.
//
// The actions keep two lanes apart: the quick calls (GetFreeSpace, the save of
// CaptureSnapshot) run on workers of their own, never behind a scan. ScanFolder
// scans run at most `kScanLanes` at a time, the others waiting in the order
// they came; calls for the same folder while its scan waits or runs share that
// scan. A caller that leaves the bus, or that asked for no reply, is not
// waited for, and a scan that nobody waits for any more is cancelled (or
// dropped while it still waits).
class TarnwickActions final : public QObject {
    Q_OBJECT
  public:
    // The most ScanFolder scans that run at once. Each scan already uses
    // several threads, so more at once would only share the same processors.
    static constexpr int kScanLanes = 2;

    struct Services {
        // Reads the mounted volumes, on a worker. Default:
        // DiskInfo::mountedVolumes(false).
        std::function<std::vector<VolumeInfo>()> volumes;
        // The scanner of ScanFolder. Default: the real file system.
        std::optional<DiskScanner> scanner;
        // The clock of CaptureSnapshot's retries. Default: the system clock.
        std::shared_ptr<Clock> clock;
        // The snapshot folder. Default: SnapshotStore's default folder.
        std::optional<std::string> snapshotsDirectory;
        // Brings the main window to the front (shown, raised, activated).
        std::function<void()> activate;
        // Called after each delayed reply is sent.
        std::function<void()> answered;
        // Called on the GUI thread with what became of each ScanFolder scan.
        std::function<void(const std::string& path, ScanFolderEvent event)> scanEvent;
        // Where the model arrives and an early folder waits; it must outlive
        // the actions. Null: no model ever arrives.
        AppLaunchBridge* launch = nullptr;
    };

    explicit TarnwickActions(Services services, QObject* parent = nullptr);
    // Cancels the scans and waits for the workers.
    ~TarnwickActions() override;

    // Exports the object at kActionsObjectPath on `connection`; false when
    // that failed (another object holds the path).
    bool registerOn(QDBusConnection connection);
    // Calls still waiting for their answer (callers that left no longer count).
    int pendingCalls() const { return pendingCalls_; }

    // The methods, each answering `message` (delayed replies for the first
    // three). `count` below 0 lists no item.
    void getFreeSpace(const QDBusMessage& message);
    void scanFolder(const QString& folder, int count, const QDBusMessage& message);
    void captureSnapshot(const QDBusMessage& message);
    // An empty or relative folder counts as none: the application only comes
    // to the front. The folder is read by `folderFromBusArgument`. Otherwise the model scans it, or the folder waits for the
    // main window (the last one wins).
    void openInTarnwick(const QString& folder);

  private:
    struct ScanJob;

    // Gives free lanes to the scans that wait, in order.
    void startScans();
    // On the GUI thread, after the worker of `job` has sent its answers.
    void scanEnded(const std::shared_ptr<ScanJob>& job, bool cancelled);
    // Stops `job`, which nobody waits for any more.
    void abandon(const std::shared_ptr<ScanJob>& job);
    // Watches `caller` (a unique bus name) while it waits for a scan.
    void watchCaller(const QString& caller);
    // Drops the scan calls of `caller`, which has left the bus.
    void callerLeft(const QString& caller);
    // One answered or dropped scan call of `caller`.
    void releaseCaller(const QString& caller);
    void notify(const std::string& path, ScanFolderEvent event);
    void attemptCapture(std::uint64_t call, QDBusMessage message, int attempt);
    void reply(const QDBusMessage& message, const QString& text);
    void replyError(const QDBusMessage& message, const QString& name, const QString& text);
    void finishCall();
    // Called on a worker: sends the answer (the failure, when there is one)
    // from the GUI thread and ends the call.
    void answerFromWorker(const QDBusMessage& message, const QString& answer,
                          const std::optional<QString>& failure);
    template <typename Work>
    void runOnWorker(Work work);

    Services services_;
    DiskScanner scanner_;
    std::shared_ptr<Clock> clock_;
    QDBusConnection connection_{QString()};
    QThreadPool workers_;      // the quick calls
    QThreadPool scanWorkers_;  // the ScanFolder scans, kScanLanes at most
    std::deque<std::shared_ptr<ScanJob>> waitingScans_;
    std::vector<std::shared_ptr<ScanJob>> runningScans_;
    QDBusServiceWatcher callers_;
    std::map<QString, int> callerCalls_;  // scan calls waiting, per watched caller
    int pendingCalls_ = 0;
    std::uint64_t nextCall_ = 0;
    std::map<std::uint64_t, std::unique_ptr<ClockTimer>> retries_;
};

// The adaptor that publishes TarnwickActions on the bus, with the
// introspection data (the phrases as annotations).
class TarnwickActionsAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tarnwick.app.Actions")
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"com.tarnwick.app.Actions\">\n"
                "    <method name=\"GetFreeSpace\">\n"
                "      <annotation name=\"com.tarnwick.app.Phrases\" value=\"Get free space with Tarnwick;How much free space in Tarnwick\"/>\n"
                "      <annotation name=\"com.tarnwick.app.ShortTitle\" value=\"Get Free Space\"/>\n"
                "      <annotation name=\"com.tarnwick.app.Symbol\" value=\"internaldrive\"/>\n"
                "      <arg name=\"text\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"ScanFolder\">\n"
                "      <annotation name=\"com.tarnwick.app.Phrases\" value=\"Scan a folder with Tarnwick;Show top items in Tarnwick\"/>\n"
                "      <annotation name=\"com.tarnwick.app.ShortTitle\" value=\"Scan Folder\"/>\n"
                "      <annotation name=\"com.tarnwick.app.Symbol\" value=\"folder\"/>\n"
                "      <arg name=\"folder\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"count\" type=\"i\" direction=\"in\"/>\n"
                "      <arg name=\"text\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"CaptureSnapshot\">\n"
                "      <annotation name=\"com.tarnwick.app.Phrases\" value=\"Capture a snapshot with Tarnwick;Save a snapshot in Tarnwick\"/>\n"
                "      <annotation name=\"com.tarnwick.app.ShortTitle\" value=\"Capture Snapshot\"/>\n"
                "      <annotation name=\"com.tarnwick.app.Symbol\" value=\"clock.arrow.circlepath\"/>\n"
                "      <arg name=\"text\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"OpenInTarnwick\">\n"
                "      <annotation name=\"com.tarnwick.app.Phrases\" value=\"Open Tarnwick;Open a folder in Tarnwick\"/>\n"
                "      <annotation name=\"com.tarnwick.app.ShortTitle\" value=\"Open in Tarnwick\"/>\n"
                "      <annotation name=\"com.tarnwick.app.Symbol\" value=\"arrow.up.forward.app\"/>\n"
                "      <arg name=\"folder\" type=\"s\" direction=\"in\"/>\n"
                "    </method>\n"
                "  </interface>\n")
  public:
    explicit TarnwickActionsAdaptor(TarnwickActions* actions);

  public slots:
    QString GetFreeSpace(const QDBusMessage& message);
    QString ScanFolder(const QString& folder, int count, const QDBusMessage& message);
    QString CaptureSnapshot(const QDBusMessage& message);
    void OpenInTarnwick(const QString& folder);

  private:
    TarnwickActions* actions_;
};

}  // namespace tarnwick
