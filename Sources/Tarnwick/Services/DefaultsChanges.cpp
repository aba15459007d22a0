#include "Tarnwick/Services/DefaultsChanges.h"

#include "TarnwickCore/Store/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace tarnwick {

// Shared with the store's callback, which may run on another thread and, once,
// even after `unsubscribe`: it reaches the watcher only under the lock, and the
// destructor clears the target under the same lock.
struct DefaultsChanges::Relay {
    std::mutex mutex;
    DefaultsChanges* target = nullptr;
    bool pending = false;
};

DefaultsChanges::DefaultsChanges(std::shared_ptr<SettingsStore> store, QObject* parent)
    : QObject(parent), store_(std::move(store)), relay_(std::make_shared<Relay>()) {
    relay_->target = this;
    subscription_ = store_->subscribe([relay = relay_](std::string_view) {
        std::lock_guard lock(relay->mutex);
        if (relay->target == nullptr || relay->pending) return;
        relay->pending = true;
        QMetaObject::invokeMethod(relay->target, &DefaultsChanges::noteChange, Qt::QueuedConnection);
    });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // While only an ancestor is watched, its other changes are not ours.
        const bool watchedTheFolder = watcher_.directories().contains(settingsFolder());
        watchFolder();
        if (!watchedTheFolder && !QFileInfo::exists(settingsFile())) return;
        std::lock_guard lock(relay_->mutex);
        if (relay_->pending) return;
        relay_->pending = true;
        QMetaObject::invokeMethod(this, &DefaultsChanges::noteChange, Qt::QueuedConnection);
    });
    watchFolder();
}

DefaultsChanges::~DefaultsChanges() {
    store_->unsubscribe(subscription_);
    std::lock_guard lock(relay_->mutex);
    relay_->target = nullptr;
}

void DefaultsChanges::noteChange() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->pending = false;
    }
    emit defaultsChanged();
}

QString DefaultsChanges::settingsFile() const {
    return QFile::decodeName(QByteArray::fromStdString(store_->filePath()));
}

QString DefaultsChanges::settingsFolder() const {
    return QFileInfo(settingsFile()).absolutePath();
}

void DefaultsChanges::watchFolder() {
    QString folder = settingsFolder();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath()) {
        folder = QFileInfo(folder).absolutePath();
    }
    QStringList wanted{folder};
    // A settings file that is a symbolic link (a dotfile manager's) is
    // replaced where the link leads, which the link's folder never hears of:
    // that folder is watched too, and watched anew when the link changes.
    const QString target = QFileInfo(settingsFile()).canonicalFilePath();
    if (!target.isEmpty()) {
        const QString targetFolder = QFileInfo(target).absolutePath();
        if (targetFolder != QFileInfo(folder).canonicalFilePath()) wanted.append(targetFolder);
    }
    QStringList watched = watcher_.directories();
    watched.sort();
    wanted.sort();
    if (watched == wanted) return;
    if (!watched.isEmpty()) watcher_.removePaths(watched);
    watcher_.addPaths(wanted);
}

}  // namespace tarnwick
