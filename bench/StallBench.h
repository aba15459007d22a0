// StallBench: what the screens' stall benchmarks share besides GapProbe: a
// temporary HOME with its XDG folders and the offscreen platform, set before
// the application object reads them (or the XDG folders of a HOME the bench
// chose), and event-loop helpers that wait for a condition or let the loop
// run for a while.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <stdlib.h>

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

// Runs the event loop for `ms` milliseconds.
inline void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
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
