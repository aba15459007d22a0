// AppTestEnvironment: what every application test runs in: an offscreen
// QApplication, its own temporary HOME, XDG folders and XDG_RUNTIME_DIR, and the
// icon theme set up as the program sets it up.
#pragma once

#include <QString>

namespace tarnwick::testing {

// The temporary home folder of the running test (HOME).
QString testHome();

// Sets the process up for application tests and runs every test; the body of
// the test programs' main. Each test gets fresh, empty HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR folders,
// removed after the test.
int runApplicationTests(int argc, char** argv);

}  // namespace tarnwick::testing
