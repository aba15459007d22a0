#include "TarnwickCore/Platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "TarnwickCore/Platform/FileIO.h"

namespace tarnwick::platform {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

}  // namespace

std::optional<PropertyListDictionary> parsePropertyListDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaximumPropertyListBytes) return std::nullopt;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    plist_t parsed = nullptr;
    // plist_from_memory picks the parser from the leading "bplist00" magic.
    plist_from_memory(bytes.data(), length, &parsed);
    PlistPointer root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

    PropertyListDictionary dictionary;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    if (iterator == nullptr) return dictionary;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &value);
        if (key == nullptr) break;
        std::string keyText(key);
        free(key);  // allocated by libplist with malloc
        std::optional<std::string> text;
        if (value != nullptr && plist_get_node_type(value) == PLIST_STRING) {
            std::uint64_t size = 0;
            const char* data = plist_get_string_ptr(value, &size);
            text =
                data != nullptr ? std::string(data, static_cast<std::size_t>(size)) : std::string();
        }
        // A key given twice keeps its first value, as a dictionary lookup would.
        dictionary.emplace(std::move(keyText), std::move(text));
    }
    free(iterator);
    return dictionary;
}

std::optional<PropertyListDictionary> readPropertyListDictionary(const std::string& directory,
                                                                 const std::string& name) {
    // readRegularFiles never opens a link, FIFO or device and skips files over
    // the size limit, which is what a file inside an untrusted bundle needs.
    auto files = readRegularFiles(
        directory, [&](std::string_view entry) { return entry == name; },
        kMaximumPropertyListBytes);
    if (!files.ok()) return std::nullopt;
    for (const NamedFile& file : files.value()) {
        if (file.name == name) return parsePropertyListDictionary(file.contents);
    }
    return std::nullopt;
}

}  // namespace tarnwick::platform
