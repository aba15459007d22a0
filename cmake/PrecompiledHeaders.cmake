# Precompiled headers for the build that compiles everything from scratch.
#
# A file of the application or of its tests spends most of its compile time
# parsing the standard library, nlohmann/json, Qt and GoogleTest, the same
# hundred and fifty thousand lines in every file. A clean build without a
# compiler cache (CI's `make test`) parses them once per target instead.
#
# Only the widget library and the application's two test programs get them,
# the targets of many files that each parse Qt Widgets (and GoogleTest).
# Loading a precompiled header of this size (150 to 250 MB with the
# sanitizer build's flags) costs a file one to three seconds of processor
# time, mostly in the kernel; the engine's files, its tests' files and the
# model library's came out no faster or slower with one, and a target of a
# few files does not earn back the header's own compile.
#
# Only third-party headers go in: they never change between builds, and a
# project header here would rebuild a whole target whenever it changes.
# A source file still includes what it uses; the build without precompiled
# headers (the developers' one, see the option in the top CMakeLists.txt)
# keeps that honest.
#
# Each target gets its own precompiled header rather than one shared with
# REUSE_FROM: the targets differ in compile definitions and include
# directories, which a shared header must not.

set(TARNWICK_PCH_STANDARD
  <algorithm> <any> <array> <atomic> <bit> <chrono> <cmath> <compare>
  <concepts> <condition_variable> <cstddef> <cstdint> <cstring> <deque>
  <filesystem> <functional> <iomanip> <iostream> <limits> <list> <map>
  <memory> <mutex> <numeric> <optional> <ranges> <set> <span> <sstream>
  <stdexcept> <stop_token> <string> <string_view> <system_error> <thread>
  <tuple> <type_traits> <unordered_map> <unordered_set> <utility> <variant>
  <vector>
  <nlohmann/json.hpp>)

set(TARNWICK_PCH_GTEST <gtest/gtest.h> <gmock/gmock.h>)

# Qt Core, Gui and DBus, as the model library uses them.
set(TARNWICK_PCH_QT_CORE
  <QCoreApplication> <QDBusConnection> <QDBusMessage> <QDBusPendingReply>
  <QDir> <QFile> <QGuiApplication> <QImage> <QObject> <QPointer> <QString>
  <QStringList> <QThreadPool> <QTimer> <QUrl>)

set(TARNWICK_PCH_QT_WIDGETS
  ${TARNWICK_PCH_QT_CORE}
  <QApplication> <QCheckBox> <QColor> <QEvent> <QFormLayout> <QHBoxLayout>
  <QKeyEvent> <QLabel> <QMenu> <QMouseEvent> <QPainter> <QPainterPath>
  <QPalette> <QPushButton> <QScrollArea> <QStackedWidget>
  <QStyledItemDelegate> <QToolButton> <QVBoxLayout> <QWidget>)

set(TARNWICK_PCH_QT_TEST <QSignalSpy> <QTest>)

# tarnwick_precompile_headers(<target> <list variable>...): precompiles the
# headers of the named lists for <target>'s sources when precompiled headers
# are on.
function(tarnwick_precompile_headers target)
  if(NOT TARNWICK_PRECOMPILE_HEADERS)
    return()
  endif()
  set(headers)
  foreach(list IN LISTS ARGN)
    list(APPEND headers ${${list}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
