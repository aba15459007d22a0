// SnapshotsModel: the Snapshots screen's model. For now only what the
// application model needs of it: the snapshot store opened at construction,
// the size mode of its comparisons and its error text.
#pragma once

#include "Tarnwick/Models/ScreenModel.h"

#include <functional>
#include <vector>

#include <memory>
#include <optional>
#include <string>

#include "TarnwickCore/Scan/ScanTypes.h"
#include "TarnwickCore/Store/Snapshots.h"

namespace tarnwick {

class SnapshotStore;

// GUI thread only.
class SnapshotsModel final : public ScreenModel {
    Q_OBJECT
    Q_PROPERTY(tarnwick::SizeMode sizeMode READ sizeMode WRITE setSizeMode NOTIFY sizeModeChanged)
  public:
    static constexpr WorkspaceTab kTab = WorkspaceTab::snapshots;

    // Opens the snapshot store at `directory` (absent: the default folder).
    // When that fails there is no store and `errorMessage` reads "Couldn't
    // open the snapshots folder: " and the reason. Size mode apparent.
    explicit SnapshotsModel(std::optional<std::string> directory = std::nullopt,
                            QObject* parent = nullptr);
    ~SnapshotsModel() override;

    SizeMode sizeMode() const { return sizeMode_; }
    // Emits `sizeModeChanged` only on a change.
    void setSizeMode(SizeMode mode);

    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    // The snapshots are never stopped: a capture or a comparison under way
    // runs to its end whatever the reason.
    void stopWork(StopReason) override {}
    // The scheduled capture: captures `result` off the GUI thread (depth 4,
    // entries of at least 1,000,000 bytes), saves it and answers every stored
    // snapshot, newest first, on the GUI thread. Answers absent without a
    // store or when saving failed, with the reason in `errorMessage`.
    void captureForSchedule(std::shared_ptr<const ScanResult> result,
                            std::function<void(std::optional<std::vector<ScanSnapshot>>)> done);

    // The store; null when it could not be opened.
    const std::shared_ptr<SnapshotStore>& store() const { return store_; }

  signals:
    void sizeModeChanged();
    void errorMessageChanged();

  private:
    void setErrorMessage(std::optional<std::string> message);

    SizeMode sizeMode_ = SizeMode::apparent;
    std::shared_ptr<SnapshotStore> store_;
    std::optional<std::string> errorMessage_;
};

}  // namespace tarnwick
