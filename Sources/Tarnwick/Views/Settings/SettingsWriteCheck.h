// SettingsWriteCheck: makes sure a change made in the Settings window reached
// the settings file. The store takes an assignment in memory at once and
// writes it shortly after; a write that fails (an unwritable file or folder,
// a full disk) keeps the value in memory only, and it would be lost at the
// next start while the control showed it as saved. After each change this
// writes the settings off the GUI thread; when that fails, every change made
// since the last good write is put back through the store (so memory and file
// agree again and the controls re-read the old values), and the store's
// message is shown once through the presenter.
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Tarnwick/Support/BackgroundTask.h"

namespace tarnwick {

class Presenter;
class SettingsStore;

// One per Settings window. GUI thread.
class SettingsWriteCheck final : public QObject {
    Q_OBJECT
  public:
    // `presenter` may be null (the failure is then put back without a
    // message).
    SettingsWriteCheck(std::shared_ptr<SettingsStore> store, std::shared_ptr<Presenter> presenter,
                       QObject* parent = nullptr);

    // Notes that `key` was just changed through the store; `revert` puts back
    // the value it had before (through the store). Only the first change of a
    // key since the last good write is kept, so a failure returns to what
    // was saved. Starts a write of the settings off the GUI thread; its
    // outcome is dropped when this object is gone by then.
    void changed(const std::string& key, std::function<void()> revert);

    // The value `key` holds in the store now (its stored value only), and a
    // revert that puts that back: set again, or removed when absent.
    static std::function<void()> restoreStored(std::shared_ptr<SettingsStore> store, std::string_view key);

    // Whether a write is under way.
    bool isChecking() const { return flush_.isRunning(); }

  private:
    void finished(bool ok, const std::string& message);

    std::shared_ptr<SettingsStore> store_;
    std::shared_ptr<Presenter> presenter_;
    std::map<std::string, std::function<void()>> reverts_;
    bool alertShown_ = false;
    BackgroundTask flush_;
};

}  // namespace tarnwick
