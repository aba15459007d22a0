#include "TarnwickCLIKit/CLIRender.h"

#include <algorithm>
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
        const std::int64_t sa = a->size(mode);
        const std::int64_t sb = b->size(mode);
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
            listed.size = child->size();
            listed.allocatedSize = child->allocatedSize();
            listed.reclaimableSize = child->reclaimableSize();
            listed.selected = child->size(mode);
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

nlohmann::json jsonNode(const CLIListedNode& node) {
    const auto leaf = [](const CLIListedNode& listed) {
        return nlohmann::json{{"name", listed.name},
                              {"path", listed.path},
                              {"isDirectory", listed.isDirectory},
                              {"size", listed.size},
                              {"allocatedSize", listed.allocatedSize},
                              {"reclaimableSize", listed.reclaimableSize},
                              {"share", listed.share}};
    };
    nlohmann::json top = leaf(node);
    // Built with an explicit stack: each object's "children" array is filled
    // completely before any element is descended into, so the pointers into
    // it stay valid.
    std::vector<std::pair<const CLIListedNode*, nlohmann::json*>> stack{{&node, &top}};
    while (!stack.empty()) {
        const auto [listed, object] = stack.back();
        stack.pop_back();
        if (listed->children.empty()) continue;
        nlohmann::json& array = (*object)["children"] = nlohmann::json::array();
        for (const CLIListedNode& child : listed->children) array.push_back(leaf(child));
        for (std::size_t i = 0; i < listed->children.size(); ++i)
            stack.emplace_back(&listed->children[i], &array[i]);
    }
    return top;
}

Result<std::string, std::string> json(const CLIListedScan& scan) {
    nlohmann::json children = nlohmann::json::array();
    for (const CLIListedNode& child : scan.children) children.push_back(jsonNode(child));
    const nlohmann::json object{{"version", 1},
                                {"path", scan.path},
                                {"sizeMode", rawValue(scan.mode)},
                                {"total", scan.selectedTotal},
                                {"totalSize", scan.totalSize},
                                {"totalAllocatedSize", scan.totalAllocatedSize},
                                {"totalReclaimableSize", scan.totalReclaimableSize},
                                {"children", std::move(children)}};
    return jsonText(object);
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
