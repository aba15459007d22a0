// StallBench: what the screens' stall benchmarks share besides GapProbe: a
// temporary HOME with its XDG folders and the offscreen platform, set before
// the application object reads them (or the XDG folders of a HOME the bench
// chose), and event-loop helpers that wait for a condition or let the loop
// run for a while.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace tarnwick::bench {

// Selects the offscreen platform; call before making the application object.
inline void useOffscreenPlatform() { qputenv("QT_QPA_PLATFORM", "offscreen"); }

// A temporary HOME whose XDG folders (configuration, data, cache, state) lie
// inside it, with the offscreen platform; made before the application object,
// removed with this object.
class BenchHome {
  public:
    BenchHome() {
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            qputenv(variable, (path() + QStringLiteral("/") + QString::fromLatin1(variable)).toUtf8());
        }
        qputenv("HOME", path().toUtf8());
        useOffscreenPlatform();
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    QString path() const { return folder_.path(); }

  private:
    QTemporaryDir folder_;
};

// HOME and its XDG folders (configuration, data, cache, state and a private
// runtime folder) inside `home`, made and set in the environment; call before
// anything reads them (the application object, the settings).
inline void useHomeFolders(const std::string& home) {
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/.config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_STATE_HOME", home + "/.local/state"},
        {"XDG_RUNTIME_DIR", home + "/.runtime"},
    };
    for (const auto& [name, value] : variables) {
        std::filesystem::create_directories(value);
        setenv(name, value.c_str(), 1);
    }
    std::filesystem::permissions(home + "/.runtime", std::filesystem::perms::owner_all);
}

// Runs the event loop for `ms` milliseconds, in slices of at most
// `kSettleSliceMs`, after each of which the widgets retired with deleteLater
// are deleted. The benches drive the application from inside a nested
// event loop, where Qt keeps a deferred deletion posted at the bench's own
// level until control returns there; the application's own loop deletes
// them at its next turn. Without this, every retired panel (an inspector
// replaced on a selection) stayed alive for the whole run and went on
// answering the models' signals. Call from the bench's own code only, never
// from inside a handler of the application (QTest::qWait does the same).
inline constexpr int kSettleSliceMs = 10;
inline void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        QEventLoop loop;
        QTimer::singleShot(std::clamp<qint64>(ms - clock.elapsed(), 0, kSettleSliceMs), &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (clock.elapsed() < ms);
}

// Runs the event loop until `done` answers true; false when `limitMs` passed
// first (default: 10 minutes).
inline bool waitUntil(const std::function<bool()>& done, qint64 limitMs = 600'000) {
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > limitMs) return false;
        settle(2);
    }
    return true;
}

// The time since `timer` started, in milliseconds.
inline double elapsedMs(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

}  // namespace tarnwick::bench
