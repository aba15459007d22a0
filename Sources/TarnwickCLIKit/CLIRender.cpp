#include "TarnwickCLIKit/CLIRender.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/PlainText.h"
#include "TarnwickCore/Support/Utf8.h"

namespace tarnwick {

CLIListedNode::~CLIListedNode() {
    if (children.empty()) return;
    // Each node taken from the list hands its children over before it goes,
    // so every destructor below this one finds no children of its own.
    std::vector<CLIListedNode> pending = std::move(children);
    while (!pending.empty()) {
        CLIListedNode last = std::move(pending.back());
        pending.pop_back();
        for (CLIListedNode& child : last.children) pending.push_back(std::move(child));
        last.children.clear();
    }
}

namespace {

std::vector<const FileNode*> sortedChildren(const FileNode& node, SizeMode mode,
                                            std::optional<std::int64_t> top) {
    const auto children = node.children();
    std::vector<const FileNode*> sorted(children.begin(), children.end());
    std::stable_sort(sorted.begin(), sorted.end(), [mode](const FileNode* a, const FileNode* b) {
        const std::int64_t sa = a->countedSize(mode);
        const std::int64_t sb = b->countedSize(mode);
        if (sa != sb) return sa > sb;
        // Ties: the scanner's own name order (Unicode scalar values after
        // canonical composition), so "B" comes before "a".
        return comparePlainText(a->name(), b->name()) < 0;
    });
    if (top) {
        const std::size_t keep =
            *top <= 0 ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(*top, sorted.size()));
        sorted.resize(keep);
    }
    return sorted;
}

// Calls `visit` for every listed node in pre-order (a node, its children,
// then its next sibling), with an explicit stack.
template <typename Visit>
void forEachListed(const std::vector<CLIListedNode>& roots, Visit&& visit) {
    std::vector<const CLIListedNode*> stack;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const CLIListedNode* node = stack.back();
        stack.pop_back();
        visit(*node);
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(&*it);
    }
}

std::string csvField(std::string_view field) {
    if (field.find_first_of(",\"\n\r") == std::string_view::npos) return std::string(field);
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"')
            quoted += "\"\"";
        else
            quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

// The JSON listing, written straight from the listed scan into one string in
// the layout `CLIRender::jsonText` gives the same object: keys sorted, two
// blanks per level, "[]" for the top's empty "children". A listing of a
// million nodes as a document of objects and maps cost more than the scan,
// so no document is built: the string is reserved once from the listed
// scan's sizes and the nodes are written in pre-order with an explicit stack
// (a listing of a deep tree nests thousands of levels). Strings that could
// need escaping, and so every failure, go through the library's own
// serializer; plain ASCII text, integers and shares are written as it writes
// them (the shares through the library's own shortest-decimal routine).
class JsonListingWriter {
  public:
    explicit JsonListingWriter(const CLIListedScan& scan) : scan_(scan) {}

    // The whole text; throws what the library's serializer throws.
    std::string text() {
        text_.reserve(boundOfText());
        const Keys& keys = Keys::shared();
        text_ += "{\n  ";
        text_ += keys.children;
        if (scan_.children.empty()) {
            text_ += "[]";
            writeTopTail();
        } else {
            text_ += '[';
            stack_.push_back({&scan_.children, 0, 1, nullptr});
        }
        while (!stack_.empty()) {
            Open& open = stack_.back();
            if (open.next == open.list->size()) {
                const Open closed = open;
                stack_.pop_back();
                text_ += '\n';
                indent(closed.level);
                text_ += ']';
                if (closed.owner == nullptr) {
                    writeTopTail();
                } else {
                    writeNodeTail(*closed.owner, closed.level - 1);
                }
                continue;
            }
            const bool first = open.next == 0;
            const CLIListedNode& node = (*open.list)[open.next];
            const std::size_t level = open.level + 1;  // the node's object
            ++open.next;  // before a push, which may move `open`
            text_ += first ? "\n" : ",\n";
            indent(level);
            text_ += "{\n";
            indent(level + 1);
            text_ += keys.allocatedSize;
            integer(node.allocatedSize);
            if (node.children.empty()) {
                writeNodeTail(node, level);
            } else {
                text_ += ",\n";
                indent(level + 1);
                text_ += keys.children;
                text_ += '[';
                stack_.push_back({&node.children, 0, level + 1, &node});
            }
        }
        text_ += '\n';
        return std::move(text_);
    }

  private:
    // The keys as the library writes them, followed by ": ", each written by
    // the library once.
    struct Keys {
        std::string allocatedSize = key("allocatedSize");
        std::string children = key("children");
        std::string isDirectory = key("isDirectory");
        std::string name = key("name");
        std::string path = key("path");
        std::string reclaimableSize = key("reclaimableSize");
        std::string share = key("share");
        std::string size = key("size");
        std::string sizeMode = key("sizeMode");
        std::string total = key("total");
        std::string totalAllocatedSize = key("totalAllocatedSize");
        std::string totalReclaimableSize = key("totalReclaimableSize");
        std::string totalSize = key("totalSize");
        std::string version = key("version");

        static const Keys& shared() {
            static const Keys keys;
            return keys;
        }
        static std::string key(std::string_view name) {
            return nlohmann::json(name).dump(-1, ' ', false,
                                             nlohmann::json::error_handler_t::strict) +
                   ": ";
        }
    };
    // The order in which the writer puts the keys: the library's object
    // keeps its keys sorted, and the text must not change.
    static constexpr std::array<std::string_view, 8> kNodeKeyOrder{
        "allocatedSize", "children", "isDirectory", "name",
        "path",          "reclaimableSize", "share", "size"};
    static constexpr std::array<std::string_view, 8> kTopKeyOrder{
        "children",           "path",                 "sizeMode",  "total",
        "totalAllocatedSize", "totalReclaimableSize", "totalSize", "version"};
    static_assert(std::is_sorted(kNodeKeyOrder.begin(), kNodeKeyOrder.end()));
    static_assert(std::is_sorted(kTopKeyOrder.begin(), kTopKeyOrder.end()));

    // An array being written: the nodes of `list` from `next` on, the array
    // at nesting `level` (its elements one deeper), inside `owner`'s object
    // (none for the top's).
    struct Open {
        const std::vector<CLIListedNode>* list;
        std::size_t next;
        std::size_t level;
        const CLIListedNode* owner;
    };

    // What follows "children" in a node's object at nesting `level`.
    void writeNodeTail(const CLIListedNode& node, std::size_t level) {
        const Keys& keys = Keys::shared();
        field(level + 1, keys.isDirectory);
        text_ += node.isDirectory ? "true" : "false";
        field(level + 1, keys.name);
        quoted(node.name);
        field(level + 1, keys.path);
        quoted(node.path);
        field(level + 1, keys.reclaimableSize);
        integer(node.reclaimableSize);
        field(level + 1, keys.share);
        number(node.share);
        field(level + 1, keys.size);
        integer(node.size);
        text_ += '\n';
        indent(level);
        text_ += '}';
    }

    // What follows "children" in the top object.
    void writeTopTail() {
        const Keys& keys = Keys::shared();
        field(1, keys.path);
        quoted(scan_.path);
        field(1, keys.sizeMode);
        quoted(rawValue(scan_.mode));
        field(1, keys.total);
        integer(scan_.selectedTotal);
        field(1, keys.totalAllocatedSize);
        integer(scan_.totalAllocatedSize);
        field(1, keys.totalReclaimableSize);
        integer(scan_.totalReclaimableSize);
        field(1, keys.totalSize);
        integer(scan_.totalSize);
        field(1, keys.version);
        integer(1);
        text_ += "\n}";
    }

    void field(std::size_t level, const std::string& key) {
        text_ += ",\n";
        indent(level);
        text_ += key;
    }

    void indent(std::size_t level) { text_.append(2 * level, ' '); }

    void integer(std::int64_t value) {
        char buffer[24];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        text_.append(buffer, end);
    }

    void number(double value) {
        if (!std::isfinite(value)) {
            text_ += "null";
            return;
        }
        char buffer[64];
        char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
        text_.append(buffer, static_cast<std::size_t>(end - buffer));
    }

    // Printable ASCII other than the quote and the backslash: written as is.
    static bool isPlain(std::string_view value) {
        return std::all_of(value.begin(), value.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
        });
    }

    void quoted(std::string_view value) {
        if (isPlain(value)) {
            text_ += '"';
            text_ += value;
            text_ += '"';
            return;
        }
        text_ += nlohmann::json(value).dump(-1, ' ', false,
                                            nlohmann::json::error_handler_t::strict);
    }

    // The length of `value` as a JSON string of valid UTF-8: two-character
    // escapes for the quote, the backslash and \b \t \n \f \r, six
    // characters for the other control characters.
    static std::size_t stringLength(std::string_view value) {
        std::size_t length = 2 + value.size();
        for (char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && c != '"' && c != '\\') continue;
            const bool shortEscape = c == '"' || c == '\\' || c == '\b' || c == '\t' ||
                                     c == '\n' || c == '\f' || c == '\r';
            length += shortEscape ? 1 : 5;
        }
        return length;
    }

    // A bound of the text's length, within a few bytes per node (a share's
    // text is counted at its longest).
    std::size_t boundOfText() const {
        constexpr std::size_t kInteger = 20;  // "-9223372036854775808"
        constexpr std::size_t kShare = 24;    // "-1.7976931348623157e+308"
        const Keys& keys = Keys::shared();
        const std::size_t nodeKeys = keys.allocatedSize.size() + keys.children.size() +
                                     keys.isDirectory.size() + keys.name.size() +
                                     keys.path.size() + keys.reclaimableSize.size() +
                                     keys.share.size() + keys.size.size();
        std::size_t bound = 512 + stringLength(scan_.path);
        std::vector<std::pair<const CLIListedNode*, std::size_t>> stack;
        for (const CLIListedNode& child : scan_.children) stack.emplace_back(&child, 2);
        while (!stack.empty()) {
            const auto [node, level] = stack.back();
            stack.pop_back();
            // Its separator and indent in the parent's array, "{", eight
            // lines of key and value, its own array's "[" and its line of
            // "]", the line of "}".
            bound += (2 + 2 * level) + 1 + 9 * (2 + 2 * (level + 1)) + nodeKeys + 1 +
                     3 * kInteger + 5 + kShare + stringLength(node->name) +
                     stringLength(node->path) + (2 + 2 * level);
            for (const CLIListedNode& child : node->children) stack.emplace_back(&child, level + 2);
        }
        return bound;
    }

    const CLIListedScan& scan_;
    std::string text_;
    std::vector<Open> stack_;
};

}  // namespace

namespace CLIRender {

CLIListedScan listedScan(const FileNode& root, SizeMode mode, std::int64_t depth,
                         std::optional<std::int64_t> top) {
    CLIListedScan scan;
    scan.path = utf8Lossy(root.path());
    scan.mode = mode;
    scan.totalSize = root.size();
    scan.totalAllocatedSize = root.allocatedSize();
    scan.totalReclaimableSize = root.reclaimableSize();
    scan.selectedTotal = root.size(mode);

    // Each pending folder fills its own output list completely before any of
    // its children is taken up, so the list never grows again and the
    // pointers into it stay valid.
    struct Pending {
        const FileNode* node;
        std::vector<CLIListedNode>* out;
        std::int64_t remaining;
        std::int64_t level;
    };
    std::vector<Pending> stack{{&root, &scan.children, std::max<std::int64_t>(depth, 0), 0}};
    while (!stack.empty()) {
        const Pending current = stack.back();
        stack.pop_back();
        if (current.remaining < 1) continue;
        const std::int64_t parentValue = current.node->size(mode);
        const auto kept = sortedChildren(*current.node, mode, top);
        current.out->reserve(kept.size());
        for (const FileNode* child : kept) {
            CLIListedNode listed;
            listed.name = utf8Lossy(child->name());
            listed.path = utf8Lossy(child->path());
            listed.isDirectory = child->isDirectory();
            // What the folder counts for the child, so that the rows add up
            // to it: a hard-link duplicate, or one name of several in the
            // reclaimable mode, lists 0 there.
            listed.size = child->countedSize(SizeMode::apparent);
            listed.allocatedSize = child->countedSize(SizeMode::allocated);
            listed.reclaimableSize = child->countedSize(SizeMode::reclaimable);
            listed.selected = child->countedSize(mode);
            listed.share = parentValue < 1 ? 0.0
                                           : static_cast<double>(listed.selected) /
                                                 static_cast<double>(parentValue);
            listed.depth = current.level;
            current.out->push_back(std::move(listed));
        }
        if (current.remaining < 2) continue;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            stack.push_back(
                {kept[i], &(*current.out)[i].children, current.remaining - 1, current.level + 1});
        }
    }
    return scan;
}

std::string human(const CLIListedScan& scan) {
    std::string text;
    forEachListed(scan.children, [&text](const CLIListedNode& node) {
        text += ByteFormatter::string(node.selected, "0 bytes");
        text += "  ";
        text += ByteFormatter::percent(node.share, 1);
        text += "  ";
        text.append(static_cast<std::size_t>(2 * node.depth), ' ');
        text += displayText(node.name);
        text += '\n';
    });
    text += ByteFormatter::string(scan.selectedTotal, "0 bytes");
    text += "  total\n";
    return text;
}

std::string humanListing(const FileNode& root, SizeMode mode, std::int64_t depth,
                         std::optional<std::int64_t> top) {
    return human(listedScan(root, mode, depth, top));
}

Result<std::string, std::string> json(const CLIListedScan& scan) {
    try {
        return JsonListingWriter(scan).text();
    } catch (const std::exception& error) {
        return fail(std::string("The output could not be written as JSON: ") + error.what());
    }
}

std::string csv(const CLIListedScan& scan) {
    std::string text = "name,path,isDirectory,size,allocatedSize,reclaimableSize,share\n";
    forEachListed(scan.children, [&text](const CLIListedNode& node) {
        text += csvField(node.name);
        text += ',';
        text += csvField(node.path);
        text += node.isDirectory ? ",true," : ",false,";
        text += std::to_string(node.size);
        text += ',';
        text += std::to_string(node.allocatedSize);
        text += ',';
        text += std::to_string(node.reclaimableSize);
        text += ',';
        text += shortestDecimal(node.share);
        text += '\n';
    });
    return text;
}

std::string shortestDecimal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    const double size = std::fabs(value);
    // The same switch-over points as the usual description of a double:
    // exponent notation below 0.0001 and above 2^54.
    if (size < 1e-4 || size > 0x1p54) {
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
        return std::string(buffer, end);
    }
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

Result<std::string, std::string> jsonText(const nlohmann::json& value) {
    // The library's own pretty printer recurses once per level of nesting, and
    // a listing to a large depth of a deep tree nests thousands of levels:
    // enough to overflow the stack. This printer writes the same layout
    // ("key": value, two blanks per level, "[]" and "{}" for empty
    // containers) with an explicit stack, and leaves only scalars to the
    // library.
    using Json = nlohmann::json;
    struct Open {
        const Json* container;
        Json::const_iterator next;
        std::size_t depth;
    };
    try {
        std::string text;
        std::vector<Open> stack;
        const auto scalar = [](const Json& item) {
            return item.dump(-1, ' ', false, Json::error_handler_t::strict);
        };
        const auto write = [&](const Json& item, std::size_t depth) {
            if (item.is_structured() && !item.empty()) {
                text += item.is_object() ? '{' : '[';
                stack.push_back(Open{&item, item.cbegin(), depth});
            } else if (item.is_object()) {
                text += "{}";
            } else if (item.is_array()) {
                text += "[]";
            } else {
                text += scalar(item);
            }
        };
        write(value, 0);
        while (!stack.empty()) {
            Open& open = stack.back();
            const bool isObject = open.container->is_object();
            const std::size_t depth = open.depth;
            if (open.next == open.container->cend()) {
                text += '\n';
                text.append(2 * depth, ' ');
                text += isObject ? '}' : ']';
                stack.pop_back();
                continue;
            }
            text += open.next == open.container->cbegin() ? "\n" : ",\n";
            text.append(2 * (depth + 1), ' ');
            if (isObject) {
                text += scalar(Json(open.next.key()));
                text += ": ";
            }
            const Json& item = *open.next;
            ++open.next;  // before `write`, which may grow the stack and move `open`
            write(item, depth + 1);
        }
        text += '\n';
        return text;
    } catch (const std::exception& error) {
        return fail(std::string("The output could not be written as JSON: ") + error.what());
    }
}

}  // namespace CLIRender

}  // namespace tarnwick
