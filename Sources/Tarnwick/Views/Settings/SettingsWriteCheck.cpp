#include "Tarnwick/Views/Settings/SettingsWriteCheck.h"

#include <QPointer>

#include <optional>
#include <utility>

#include "Tarnwick/Services/Presenter.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace tarnwick {

SettingsWriteCheck::SettingsWriteCheck(std::shared_ptr<SettingsStore> store, std::shared_ptr<Presenter> presenter,
                                       QObject* parent)
    : QObject(parent), store_(std::move(store)), presenter_(std::move(presenter)), flush_(this) {}

std::function<void()> SettingsWriteCheck::restoreStored(std::shared_ptr<SettingsStore> store,
                                                        std::string_view key) {
    std::optional<nlohmann::json> before = store->storedValue(key);
    return [store = std::move(store), key = std::string(key), before = std::move(before)] {
        if (before) {
            store->set(key, *before);
        } else {
            store->remove(key);
        }
    };
}

void SettingsWriteCheck::changed(const std::string& key, std::function<void()> revert) {
    reverts_.try_emplace(key, std::move(revert));
    // A newer write covers every earlier change, so only its outcome counts.
    flush_.start(
        [store = store_](std::stop_token) -> std::pair<bool, std::string> {
            auto result = store->flush();
            if (result.ok()) return {true, {}};
            return {false, result.error().message};
        },
        [this](std::pair<bool, std::string> outcome) { finished(outcome.first, outcome.second); });
}

void SettingsWriteCheck::finished(bool ok, const std::string& message) {
    auto reverts = std::exchange(reverts_, {});
    if (ok) return;
    // Put back in memory what the file still holds. These assignments fail
    // to write too while the file stays unwritable, but they hold the same
    // values as the file, so nothing shown is unsaved.
    for (auto& [key, revert] : reverts) {
        if (revert) revert();
    }
    const QString text = QString::fromStdString(message);
    if (!presenter_ || alertShown_) return;
    alertShown_ = true;
    Alert alert;
    alert.title = text;
    alert.style = AlertStyle::warning;
    QPointer<SettingsWriteCheck> self(this);
    presenter_->alert(alert, [self] {
        if (self) self->alertShown_ = false;
    });
}

}  // namespace tarnwick
