// ScanRoad: the user's scans from start to finish. It holds where the scan
// stands (`scanState`), what it scans (`scanTarget`), the running scan's live
// progress (`scanProgress()`), the remembered scans (`recentScans`) and
// whether the shown tree is out of date (`needsRescan`). It starts, replaces
// and cancels the engine's scan session, samples its progress, adopts the
// finished result and appends it to the history; a scheduled scan it is
// handed is stopped when a user scan starts. The names the scanned tree may
// give the home's folders (`shownHomeNames`) are read on the scan's own
// thread once it ends, so that they are there before its tree is shown. What
// a new scan resets around it and what a finished one refreshes is its
// owner's to say (`ScanStep`).
//
// Threads: GUI thread only; owned by the application model. The scan and the
// history append run elsewhere and come back as queued calls that check that
// this object still exists and that their scan is still the current one.
#pragma once

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "Tarnwick/Models/HomeNamedTrash.h"
#include "Tarnwick/Models/ModelTypes.h"
#include "TarnwickCore/Scan/DiskScanner.h"
#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/ScanHistory.h"

namespace tarnwick {

class Clock;
class ClockTimer;
class LinkIndexBuilds;
class Presenter;
class ScanHistoryRecording;
class SettingsMirrors;

// Names for the property types, so that moc sees one token per type.
using OptionalScanTarget = std::optional<ScanTarget>;
using HistoryList = std::vector<ScanHistoryEntry>;

// A rate gate for the scan's progress: a value passes when it is the first,
// when it is marked finished, or when at least 0.1 s have passed since the
// last value that passed. Plain value; one owner.
class ProgressThrottle {
  public:
    static constexpr std::chrono::milliseconds kInterval{100};

    // Whether `progress`, arriving at `now`, is to be published; remembers
    // `now` when it is.
    bool admit(const ScanProgress& progress, Date now);
    // Forgets the last publication (the next value passes).
    void reset() { last_.reset(); }

  private:
    std::optional<Date> last_;
};

// The points of a scan at which the road hands over to its owner, in the
// order they come.
enum class ScanStep {
    // A new scan is about to start, before its state is set: the work over
    // the shown tree stops.
    stopWork,
    // The new scan's state (scanning) is set: the shown tree's place, marks,
    // queue and caches go.
    newScan,
    // A result is shown (`adopt`), its state complete: the root is shown.
    shown,
    // A scan's result is shown and its history entry is under way: what a
    // scan may have changed is read again.
    finished,
};

class ScanRoad final : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarnwick::ScanState scanState READ scanState NOTIFY scanStateChanged)
    Q_PROPERTY(tarnwick::OptionalScanTarget scanTarget READ scanTarget NOTIFY scanTargetChanged)
    Q_PROPERTY(tarnwick::HistoryList recentScans READ recentScans NOTIFY recentScansChanged)
    Q_PROPERTY(bool needsRescan READ needsRescan NOTIFY needsRescanChanged)

  public:
    // What the road reads: the mirrors (the scan options), the history store
    // (recent scans, one entry per finished scan; never null), the presenter
    // (the folder panel; may be null), the clock (progress sampling) and the
    // link index builds (a shown tree's index is started there).
    struct Parts {
        SettingsMirrors& mirrors;
        std::shared_ptr<ScanHistoryRecording> historyStore;
        std::shared_ptr<Presenter> presenter;
        std::shared_ptr<Clock> clock;
        LinkIndexBuilds& linkIndexBuilds;
    };

    // `settings` (the model's) gets the last scan path; `scanner` runs every
    // user scan; `onStep` is called at each `ScanStep`, synchronously, on
    // this thread. The parts outlive the road. The recent scans are read from
    // the history store here, on this thread.
    ScanRoad(Parts parts, AppSettings& settings, DiskScanner scanner, std::function<void(ScanStep)> onStep,
             QObject* parent = nullptr);
    // Cancels a running scan without waiting for it.
    ~ScanRoad() override;

    const ScanState& scanState() const { return scanState_; }
    const OptionalScanTarget& scanTarget() const { return scanTarget_; }
    const HistoryList& recentScans() const { return recentScans_; }
    bool needsRescan() const { return needsRescan_; }
    // Marks the shown tree as out of date (something in it moved to the
    // Trash) or, with false, as current.
    void setNeedsRescan(bool value);
    // The running scan's live progress; reset at each scan's start.
    ScanProgressModel* scanProgress() const { return scanProgress_; }

    // Replaces whatever scan runs by a scan of `target`; returns at once. The
    // outcome arrives later on this thread: `complete`, `failed` with the
    // scanner's message, or `idle` for a cancellation inside the engine.
    void scan(const ScanTarget& target);
    // Scans the current scan target again, as `scan`; does nothing without one.
    void rescan();
    // Cancels the running scan; a scanning state becomes idle, any other
    // state stays.
    void cancelScan();
    // Asks for a folder with the presenter's folder panel (starting in the
    // home folder) and scans it; a cancelled panel changes nothing.
    void chooseFolder();
    // The shown tree's root while the state is complete; null otherwise.
    NodeRef scanRoot() const;
    // The names the shown tree may give the home's folders: for a scan's
    // tree, read off this thread for the home of the scan's start before the
    // tree was shown (links resolved, the mount table as it was when the
    // scan ended); for a tree shown without them, the home's folders as
    // written (`HomeFolderNames::asWritten`). Null while the state is not
    // complete.
    const HomeFolderNames* shownHomeNames() const;
    // Shows a finished result: the state complete, then `ScanStep::shown`
    // (the owner shows the root alone: focus and breadcrumb, nothing selected
    // or hovered), with `homeNames` as `shownHomeNames` (absent: the home's
    // folders as written). The scan road's last step before its follow-up
    // work; also how a result is shown without a scan.
    void adopt(const std::shared_ptr<const ScanResult>& result,
               std::optional<HomeFolderNames> homeNames = std::nullopt);
    // The options of every scan started here.
    ScanOptions scanOptions() const;
    // The root folder a target scans.
    static std::string rootPath(const ScanTarget& target);

    // The handle of the scheduled snapshots' running scan; `scan` stops it.
    void setScheduledScanTask(std::optional<std::stop_source> task);

  signals:
    void scanStateChanged();
    void scanTargetChanged();
    void recentScansChanged();
    void needsRescanChanged();

  private:
    void handleScanCompletion(std::uint64_t generation, HomeFolderNames homeNames);
    void handleScanOutcome(std::uint64_t generation, Result<std::shared_ptr<const ScanResult>, ScanError> outcome,
                           HomeFolderNames homeNames);
    void finishScan(std::shared_ptr<const ScanResult> result, HomeFolderNames homeNames);
    void applyHistoryEntry(const ScanHistoryEntry& entry);
    void sampleProgress();
    void stopProgressSampling();

    // Field writers that notify only on a change.
    void setScanState(ScanState state);
    void setScanTarget(OptionalScanTarget target);
    void setRecentScans(HistoryList value);

    SettingsMirrors& mirrors_;
    std::shared_ptr<ScanHistoryRecording> historyStore_;
    std::shared_ptr<Presenter> presenter_;
    AppSettings& settings_;
    // The model's clock, held so that the progress timer never outlives it.
    std::shared_ptr<Clock> clock_;
    LinkIndexBuilds& linkIndexBuilds_;
    std::function<void(ScanStep)> onStep_;
    DiskScanner scanner_;

    ScanProgressModel* scanProgress_ = nullptr;

    ScanState scanState_;
    // Read with the shown result; see `shownHomeNames`.
    std::optional<HomeFolderNames> shownHomeNames_;
    OptionalScanTarget scanTarget_;
    HistoryList recentScans_;
    bool needsRescan_ = false;

    std::shared_ptr<ScanSession> session_;
    // The running scan's generation; a posted outcome of another generation,
    // or one that arrives after a cancellation, changes nothing.
    std::uint64_t scanGeneration_ = 0;
    bool scanRunning_ = false;
    std::unique_ptr<ClockTimer> progressTimer_;
    ProgressThrottle progressThrottle_;
    std::optional<std::stop_source> scheduledScanTask_;
};

}  // namespace tarnwick
