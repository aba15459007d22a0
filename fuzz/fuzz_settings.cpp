// The settings file: read through the store and every typed reading of the
// application's settings, as a start of the application would.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "TarnwickCore/Store/AppSettings.h"
#include "TarnwickCore/Store/SettingsStore.h"

namespace {

// Writes each input to a settings file in a temporary folder, opens a new store on it and calls
// the typed getters, discarding their results. The path is made on the first call and kept for the
// life of the process.
std::string settingsFile() {
    static const std::string path = [] {
        // mkdtemp replaces the X characters in place, so the template must be a writable array.
        char folder[] = "/tmp/tarnwick-fuzz-settings-XXXXXX";
        if (::mkdtemp(folder) == nullptr) std::abort();
        return std::string(folder) + "/settings.json";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = settingsFile();
    {
        // Truncation drops the previous input: 3 bytes written after 10 leave a 3-byte file.
        // Leaving the block flushes and closes it before the store is created.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto store = std::make_shared<tarnwick::SettingsStore>(path);
    const tarnwick::AppSettings settings(store, false);
    (void)store->storedObject();
    (void)settings.theme();
    (void)settings.scanExclusions();
    (void)settings.treemapDepth();
    (void)settings.lastScheduledSnapshotAt();
    (void)settings.cleanupRules();
    (void)settings.lowDiskAlertThresholdBytes();
    (void)settings.snapshotScheduleRoot();
    (void)settings.scanOptions();
    return 0;
}
