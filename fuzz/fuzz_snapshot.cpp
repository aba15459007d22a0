// Snapshot files: the full reading and the summary reading must never crash,
// and must agree on every snapshot that decodes in full.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "TarnwickCore/Store/Snapshots.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto full = tarnwick::ScanSnapshot::decode(bytes);
    const auto summary = tarnwick::SnapshotSummary::decode(bytes);
    if (full) {
        // Whatever decodes in full has a summary, and it says the same.
        if (!summary || summary->id != full->id || summary->createdAt != full->createdAt ||
            summary->rootPath != full->rootPath || summary->totalSize != full->totalSize ||
            summary->totalFiles != full->totalFiles ||
            summary->entryCount != static_cast<std::int64_t>(full->entries.size()))
            std::abort();
        (void)full->encode();
    }
    return 0;
}
