// AcceptingPresenter: the presenter of the benches that take the real Trash
// road: it answers every question at once, later on the GUI thread, as a
// user who accepts would: the first button, no folder, the given file for the
// save panel. It remembers the last confirmation it answered, so that a bench
// can tell that the question was asked, without its detail lines: holding
// their last reference, a bench would free them itself, after its phases,
// and the application's own freeing of them would go unmeasured.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Tarnwick/Services/Presenter.h"
#include "Tarnwick/Support/GuiThread.h"

namespace tarnwick::bench {

// `confirmation` without its detail lines and paths.
inline Confirmation withoutDetails(const Confirmation& confirmation) {
    Confirmation kept = confirmation;
    kept.detailLines = {};
    kept.detailPaths = {};
    return kept;
}

class AcceptingPresenter final : public Presenter {
  public:
    std::string saveLocation;
    std::optional<Confirmation> lastConfirmation;
    // When the last confirmation was asked (steady clock).
    std::chrono::steady_clock::time_point askedAt;

    void confirm(const Confirmation& confirmation, std::function<void(int)> completion) override {
        lastConfirmation = withoutDetails(confirmation);
        askedAt = std::chrono::steady_clock::now();
        postToGuiThread([completion = std::move(completion)] { completion(0); });
    }
    void alert(const Alert&, std::function<void()> completion) override { postToGuiThread(std::move(completion)); }
    void chooseFolder(const FolderPanel&, std::function<void(std::optional<std::string>)> completion) override {
        postToGuiThread([completion = std::move(completion)] { completion(std::nullopt); });
    }
    void chooseSaveLocation(const SavePanel&, std::function<void(std::optional<std::string>)> completion) override {
        postToGuiThread([completion = std::move(completion), path = saveLocation] { completion(path); });
    }
};

}  // namespace tarnwick::bench
