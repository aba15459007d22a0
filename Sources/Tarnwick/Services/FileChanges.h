// FileChanges: the process-wide "Tarnwick changed files" signal, sent after the
// application moved, deleted or created files, so that every model that shows
// the disk can refresh.
#pragma once

#include <QObject>

namespace tarnwick {

// The one sender of `tarnwickDidChangeFiles`. It lives on the GUI thread.
class FileChanges final : public QObject {
    Q_OBJECT
public:
    // The process's instance; made on first use, which must happen after the
    // QCoreApplication exists. Any thread.
    static FileChanges& instance();

    // Announces a change. Any thread: the signal is always delivered later,
    // queued on the GUI thread, never from within this call.
    static void post();

signals:
    // Emitted on the GUI thread once per `post()`.
    void tarnwickDidChangeFiles();

private:
    FileChanges() = default;
};

}  // namespace tarnwick
