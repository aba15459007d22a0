// BackgroundDrain: sentinels for tests that show that something did NOT happen.
// Instead of pausing and hoping a late event has landed, a test waits for a
// marker queued behind everything that could still deliver it: a call posted
// to the GUI thread after the work's own posts, or the pools going idle.
#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include "Support/JobWait.h"
#include "Tarnwick/Support/BackgroundTask.h"
#include "Tarnwick/Support/GuiThread.h"

namespace tarnwick::testing {

// Runs every call queued for the GUI thread so far: posts a sentinel behind
// them and turns the event loop until it has run.
inline void runQueuedCalls() {
    bool reached = false;
    postToGuiThread([&reached] { reached = true; });
    while (!reached) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Waits until the application's long-work pool and the shared pool are idle
// and everything their work queued for the GUI thread has run, repeating while
// that ran work started new pool work. Answers whether the pools went idle
// within `patienceMs` each time.
inline bool drainBackgroundWork(int patienceMs = 10000) {
    QThreadPool& longWork = longWorkPool();
    QThreadPool& shared = *QThreadPool::globalInstance();
    for (;;) {
        const bool idle = longWork.waitForDone(patienceMs) && shared.waitForDone(patienceMs);
        runQueuedCalls();
        if (!idle) return false;
        if (longWork.activeThreadCount() == 0 && shared.activeThreadCount() == 0) return true;
    }
}

// As drainBackgroundWork, after first waiting for the engine's job threads
// (scans and their completions) to end.
inline bool drainJobsAndBackgroundWork() {
    if (!waitForJobsToEnd(std::chrono::seconds(10))) return false;
    return drainBackgroundWork();
}

}  // namespace tarnwick::testing
