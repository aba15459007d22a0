// DefaultsChanges: one signal for "the settings may have changed", whoever
// changed them: a write through the application's SettingsStore (from any
// thread) or another program replacing the settings file.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>

#include <cstdint>
#include <memory>

namespace tarnwick {

class SettingsStore;

// Watches one settings store. Lives on the GUI thread (where it is made).
class DefaultsChanges final : public QObject {
    Q_OBJECT
public:
    // Subscribes to `store` and watches the folder of its file (the file is
    // replaced by a rename, so a watch on the file alone would end at the first
    // write). The folder is watched once it exists; until then its nearest
    // existing ancestor is, so that its creation is noticed. When the file is
    // a symbolic link, the folder of the file it leads to is watched as well.
    explicit DefaultsChanges(std::shared_ptr<SettingsStore> store, QObject* parent = nullptr);
    ~DefaultsChanges() override;

signals:
    // Emitted on the GUI thread, queued, after one or more changes; changes that
    // arrive before it is delivered are folded into it.
    void defaultsChanged();

private:
    struct Relay;
    void noteChange();
    void watchFolder();
    QString settingsFile() const;
    QString settingsFolder() const;

    std::shared_ptr<SettingsStore> store_;
    std::shared_ptr<Relay> relay_;
    std::uint64_t subscription_ = 0;
    QFileSystemWatcher watcher_;
};

}  // namespace tarnwick
