#include "Tarnwick/Services/FileChanges.h"

#include <QCoreApplication>
#include <QThread>

namespace tarnwick {

FileChanges& FileChanges::instance() {
    static FileChanges* const changes = [] {
        auto* made = new FileChanges;  // lives as long as the process
        if (QCoreApplication::instance() != nullptr) {
            made->moveToThread(QCoreApplication::instance()->thread());
        }
        return made;
    }();
    return *changes;
}

void FileChanges::post() {
    FileChanges* changes = &instance();
    QMetaObject::invokeMethod(changes, [changes] { emit changes->tarnwickDidChangeFiles(); },
                              Qt::QueuedConnection);
}

}  // namespace tarnwick
