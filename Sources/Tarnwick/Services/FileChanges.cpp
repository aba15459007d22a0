#include "Tarnwick/Services/FileChanges.h"

namespace tarnwick {

FileChanges::FileChanges(QObject* parent) : QObject(parent) {}

void FileChanges::post() {
    // Queued even on this object's own thread, so that no listener runs
    // inside the poster's call.
    QMetaObject::invokeMethod(this, [this] { emit tarnwickDidChangeFiles(); }, Qt::QueuedConnection);
}

}  // namespace tarnwick
