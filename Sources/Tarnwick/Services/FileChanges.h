// FileChanges: the "Tarnwick changed files" signal, sent after the
// application moved, deleted or created files, so that every model that shows
// the disk can refresh. The composition root makes one and hands it to the
// file actions (which post) and the models (which listen).
#pragma once

#include <QObject>

namespace tarnwick {

// The sender of `tarnwickDidChangeFiles`. It lives on the GUI thread.
class FileChanges final : public QObject {
    Q_OBJECT
public:
    explicit FileChanges(QObject* parent = nullptr);

    // Announces a change. Any thread while this object lives: the signal is
    // always delivered later, queued on this object's thread, never from
    // within this call.
    void post();

signals:
    // Emitted on this object's thread once per `post()`.
    void tarnwickDidChangeFiles();
};

}  // namespace tarnwick
