// Helpers that bring work back to the GUI thread and run short blocking work
// off it.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <functional>
#include <utility>

namespace tarnwick {

// Queues `action` to run on the GUI thread (the application object's thread).
// Any thread may call it; without an application object the action is dropped.
// Callers capture the receiving model as a QPointer and check it in the action.
template <typename Action>
void postToGuiThread(Action&& action) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) return;
    QMetaObject::invokeMethod(application, std::forward<Action>(action), Qt::QueuedConnection);
}

// Keeps the shared pool's threads once made. Qt's raster engine splits a
// large fill into tasks on that pool and waits for them on the GUI thread,
// and our short work is started from there too: a thread made anew after the
// pool let its idle ones go costs the GUI thread its creation. Call once,
// after the application object is made.
inline void keepSharedPoolThreads() {
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
}

// Runs `work` on the shared thread pool. Only for work that ends on its own in
// a short time (a volume read, a Trash measurement, a history append); waits
// that last a whole scan get threads of their own.
inline void runInBackground(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

// Lets `values` go on the shared pool: large data (a tree, a picture, lists
// of hundreds of thousands of strings) whose freeing would hold the GUI
// thread. Pass them moved, so that the worker holds the last reference.
template <typename... Values>
void releaseInBackground(Values&&... values) {
    runInBackground([... held = std::forward<Values>(values)] {});
}

}  // namespace tarnwick
