// The scan history file, read through its store.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TarnwickCore/Store/ScanHistory.h"

namespace {

// Writes each input over the store's history file, loads it back, and looks up entries by the
// first loaded root path. The temporary folder is made once per process and reused by later runs.
const std::string& historyFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/tarnwick-fuzz-history-XXXXXX";
        if (::mkdtemp(name) == nullptr) std::abort();
        return std::string(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarnwick::ScanHistoryStore store(historyFolder(), 200);
    {
        // The inner block closes the stream, so buffered bytes reach the file before load() runs.
        std::ofstream out(store.filePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto entries = store.load();
    if (!entries.empty()) (void)store.entries(entries.front().rootPath);
    return 0;
}
