#include "TarnwickCore/Platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "TarnwickCore/Platform/FileIO.h"

namespace tarnwick::platform {

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<void, PlistDeleter>;

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// The binary form: a header, the objects, a table of their offsets and a
// trailer that gives the sizes of offsets and object references, the number
// of objects and where the table starts. Every number is big-endian.
class BinaryPropertyList {
  public:
    explicit BinaryPropertyList(std::string_view bytes) : bytes_(bytes) {}

    // Whether the structure can be walked and every key of every dictionary
    // is a text without a NUL character (or no text at all, which the
    // library itself refuses).
    bool keysAreSafe() {
        if (bytes_.size() < kBinaryMagic.size() + kTrailerSize) return false;
        const std::size_t trailer = bytes_.size() - kTrailerSize;
        offsetSize_ = static_cast<unsigned char>(bytes_[trailer + 6]);
        referenceSize_ = static_cast<unsigned char>(bytes_[trailer + 7]);
        std::uint64_t objectCount = 0;
        std::uint64_t tableOffset = 0;
        if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8 ||
            !number(trailer + 8, 8, objectCount) || !number(trailer + 24, 8, tableOffset))
            return false;
        // The table lies before the trailer; this also bounds the object count.
        if (tableOffset > trailer || objectCount > (trailer - tableOffset) / offsetSize_)
            return false;
        tableOffset_ = tableOffset;
        objectCount_ = objectCount;
        keyChecked_.assign(objectCount, false);
        for (std::uint64_t index = 0; index < objectCount; ++index) {
            std::uint64_t offset = 0;
            if (!objectOffset(index, offset)) return false;
            const auto marker = static_cast<unsigned char>(bytes_[offset]);
            if ((marker >> 4) != 0xD) continue;  // not a dictionary
            std::uint64_t count = 0;
            std::uint64_t position = 0;
            if (!lengthOf(offset, count, position)) return false;
            if (count > (trailer - position) / referenceSize_) return false;
            for (std::uint64_t key = 0; key < count; ++key) {
                std::uint64_t reference = 0;
                if (!number(position + key * referenceSize_, referenceSize_, reference) ||
                    !keyIsSafe(reference))
                    return false;
            }
        }
        return true;
    }

  private:
    // The unsigned number of `size` bytes at `at`, when it lies in the bytes.
    bool number(std::uint64_t at, unsigned size, std::uint64_t& out) const {
        if (at > bytes_.size() || size > bytes_.size() - at) return false;
        out = 0;
        for (unsigned i = 0; i < size; ++i) {
            out = (out << 8) | static_cast<unsigned char>(bytes_[at + i]);
        }
        return true;
    }

    bool objectOffset(std::uint64_t index, std::uint64_t& offset) const {
        return number(tableOffset_ + index * offsetSize_, offsetSize_, offset) &&
               offset < bytes_.size() - kTrailerSize;
    }

    // The element count of the object at `offset` (its marker's low four
    // bits, or an integer object after the marker when those are all set)
    // and where its content starts.
    bool lengthOf(std::uint64_t offset, std::uint64_t& count, std::uint64_t& content) const {
        count = static_cast<unsigned char>(bytes_[offset]) & 0x0F;
        content = offset + 1;
        if (count != 0x0F) return true;
        if (content >= bytes_.size()) return false;
        const auto marker = static_cast<unsigned char>(bytes_[content]);
        if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3) return false;
        const unsigned size = 1u << (marker & 0x0F);
        if (!number(content + 1, size, count)) return false;
        content += 1 + size;
        return true;
    }

    bool keyIsSafe(std::uint64_t reference) {
        if (reference >= objectCount_) return false;
        if (keyChecked_[reference]) return true;
        std::uint64_t offset = 0;
        if (!objectOffset(reference, offset)) return false;
        const unsigned type = static_cast<unsigned char>(bytes_[offset]) >> 4;
        if (type == 0x5 || type == 0x6) {  // ASCII text, UTF-16 text
            std::uint64_t count = 0;
            std::uint64_t content = 0;
            if (!lengthOf(offset, count, content)) return false;
            const std::uint64_t unit = type == 0x5 ? 1 : 2;
            if (content > bytes_.size() || count > (bytes_.size() - content) / unit) return false;
            for (std::uint64_t i = 0; i < count; ++i) {
                bool zero = true;
                for (std::uint64_t b = 0; b < unit; ++b) zero = zero && bytes_[content + i * unit + b] == 0;
                if (zero) return false;
            }
        }
        keyChecked_[reference] = true;
        return true;
    }

    std::string_view bytes_;
    unsigned offsetSize_ = 0;
    unsigned referenceSize_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t objectCount_ = 0;
    std::vector<bool> keyChecked_;
};

}  // namespace

std::optional<PropertyListDictionary> parsePropertyListDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaximumPropertyListBytes) return std::nullopt;
    if (bytes.starts_with(kBinaryMagic) && !BinaryPropertyList(bytes).keysAreSafe())
        return std::nullopt;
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
