// The JSON listing is written straight from the listed scan, without a
// document. These tests keep the former renderer (a document of objects
// printed by `CLIRender::jsonText`) as the reference and compare the bytes
// of both over generated listings: hostile names, extreme sizes, random
// shares, deep and wide nesting, and failures.
#include "TarnwickCLIKit/CLIRender.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

// The former renderer, kept as it was.
nlohmann::json referenceNode(const CLIListedNode& node) {
    // The braces hold only pairs whose first element is a string, so the library builds an object,
    // and it keeps the keys sorted rather than in the order given here. The output therefore runs
    // allocatedSize, children, isDirectory, name, path, reclaimableSize, share, size, and the
    // share test below depends on that order.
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
    // An explicit stack replaces recursion, so nesting depth costs heap rather than call stack.
    // Each entry pairs a listed node with the object already made for it, which still lacks its
    // children. The order of visits does not affect the text, since every child is reached through
    // its fixed place in its array.
    std::vector<std::pair<const CLIListedNode*, nlohmann::json*>> stack{{&node, &top}};
    while (!stack.empty()) {
        const auto [listed, object] = stack.back();
        stack.pop_back();
        // A node without children gets no "children" key at all, whereas the top object always
        // carries one, even when its array is empty.
        if (listed->children.empty()) continue;
        nlohmann::json& array = (*object)["children"] = nlohmann::json::array();
        // The array is filled completely before the next loop takes addresses of its elements.
        // Merging the two loops would let a later push_back reallocate the array and leave
        // pointers on the stack dangling.
        for (const CLIListedNode& child : listed->children) array.push_back(leaf(child));
        for (std::size_t i = 0; i < listed->children.size(); ++i)
            stack.emplace_back(&listed->children[i], &array[i]);
    }
    return top;
}

// Builds the expected text for a whole scan. A failure in jsonText is passed on as the error of
// the Result, so failing listings can be compared as well as successful ones.
Result<std::string, std::string> referenceJson(const CLIListedScan& scan) {
    nlohmann::json children = nlohmann::json::array();
    for (const CLIListedNode& child : scan.children) children.push_back(referenceNode(child));
    const nlohmann::json object{{"version", 1},
                                {"path", scan.path},
                                {"sizeMode", rawValue(scan.mode)},
                                {"total", scan.selectedTotal},
                                {"totalSize", scan.totalSize},
                                {"totalAllocatedSize", scan.totalAllocatedSize},
                                {"totalReclaimableSize", scan.totalReclaimableSize},
                                {"children", std::move(children)}};
    return CLIRender::jsonText(object);
}

// splitmix64: the same listings on every run.
struct Random {
    std::uint64_t state;
    // Each call advances the state, so adding, removing or reordering a draw anywhere changes
    // everything generated after it. The additions and multiplications are meant to wrap modulo
    // 2^64, which unsigned arithmetic guarantees.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to bound - 1. The bound must not be zero, because the remainder would then be
    // undefined.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
    bool oneIn(std::size_t n) { return below(n) == 0; }
};

// Pieces of hostile names, all valid UTF-8: control characters, DEL, quotes,
// backslashes, U+2028 and U+2029, U+FFFD, non-ASCII letters and a four-byte
// character, mixed with plain text.
const std::vector<std::string> kValidPieces = {
    "a",    "Report", " ",       ".",          "-",        "\"",       "\\",
    "\x01", "\x08",   "\t",      "\n",         "\x0b",     "\x0c",     "\r",
    "\x1b", "\x1f",   "\x7f",    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBF\xBD",
    "\xC3\xA9", "e\xCC\x81", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "/", "%s", "{}", "[\"x\"]",
};

// A third of the names are plain; the others join 1 to 6 pieces, so a name is never empty. Joining
// whole valid pieces keeps the result valid UTF-8. A piece may be "/", so a path cannot be split
// back into its names.
std::string hostileName(Random& random) {
    if (random.oneIn(3)) return "file" + std::to_string(random.next() % 100000);
    std::string name;
    const std::size_t pieces = 1 + random.below(6);
    for (std::size_t i = 0; i < pieces; ++i) name += kValidPieces[random.below(kValidPieces.size())];
    return name;
}

// Sizes across the whole range, the extremes included.
std::int64_t randomSize(Random& random) {
    switch (random.below(8)) {
        case 0:
            return 0;
        case 1:
            return std::numeric_limits<std::int64_t>::max();
        case 2:
            return std::numeric_limits<std::int64_t>::min();
        case 3:
            // Covers 0 down to -999999.
            return -static_cast<std::int64_t>(random.below(1000000));
        default:
            // Shifting by 0 to 62 bits spreads the values over all magnitudes: a shift of 62
            // leaves 0 to 3, while a shift of 0 can leave the top bit set and so give a negative
            // size.
            return static_cast<std::int64_t>(random.next() >> random.below(63));
    }
}

// Shares as the listing computes them (a size over its parent's), and the
// doubles that print unusually.
double randomShare(Random& random) {
    // JSON has no NaN or infinity, and the library prints them as null. Negative zero equals zero
    // as a number but differs in text, which a byte comparison notices. The last literal is 2^53 +
    // 1, which a double cannot hold, so it is stored as 9007199254740992.
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      1.0,
                                      0.1,
                                      1e-05,
                                      1.5e300,
                                      std::numeric_limits<double>::denorm_min(),
                                      std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      9007199254740993.0};
    if (random.oneIn(50)) return kSpecial[random.below(std::size(kSpecial))];
    if (random.oneIn(20)) {
        double value = 0;
        const std::uint64_t bits = random.next();
        // Copying the bytes turns any 64-bit pattern into a double without breaking the aliasing
        // rules, so subnormals, NaNs and infinities can turn up here too.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Setting the lowest bit keeps the divisor above zero. A draw of 6 becomes 7, the part is then
    // drawn from 0 to 7, and the share runs from 0 to 1 with both ends possible.
    const std::uint64_t parent = (random.next() >> random.below(63)) | 1;
    const std::uint64_t part = random.next() % (parent + 1);
    return static_cast<double>(part) / static_cast<double>(parent);
}

// The three sizes and the share are drawn independently, so they need not agree with each other or
// with any children. The reference reads neither selected nor depth.
CLIListedNode randomNode(Random& random, const std::string& parentPath, std::int64_t depth) {
    CLIListedNode node;
    node.name = hostileName(random);
    node.path = parentPath + "/" + node.name;
    node.isDirectory = random.oneIn(3);
    node.size = randomSize(random);
    node.allocatedSize = randomSize(random);
    node.reclaimableSize = randomSize(random);
    node.share = randomShare(random);
    node.selected = node.size;
    node.depth = depth;
    return node;
}

// A listing of about `nodes` nodes: folders of 0 to 12 children, nesting to
// about 12 levels, and now and then a chain of single children 40 levels deep.
CLIListedScan randomListing(Random& random, std::size_t nodes) {
    CLIListedScan scan;
    scan.path = "/" + hostileName(random);
    // Draws the underlying values 0, 1 and 2; a mode with a higher value would not be covered
    // until this bound is raised.
    scan.mode = static_cast<SizeMode>(random.below(3));
    scan.totalSize = randomSize(random);
    scan.totalAllocatedSize = randomSize(random);
    scan.totalReclaimableSize = randomSize(random);
    scan.selectedTotal = randomSize(random);
    std::size_t made = 0;
    // One child list still to be filled, with the path and depth its new nodes take. The pointer
    // is to the vector itself, which lives inside its parent node.
    struct Pending {
        std::vector<CLIListedNode>* out;
        std::string path;
        std::int64_t depth;
    };
    // Lists are taken from the front, so the tree grows level by level and the node budget is
    // spent on wide upper levels first. If the first count drawn is 0, the listing stays empty.
    std::vector<Pending> pending{{&scan.children, scan.path, 0}};
    while (!pending.empty() && made < nodes) {
        const Pending current = std::move(pending.front());
        pending.erase(pending.begin());
        // Lists at depth 13 and beyond stay empty, which ends the growth even when the budget is
        // not used up.
        const std::size_t count = current.depth > 12 ? 0 : random.below(13);
        current.out->reserve(count);
        for (std::size_t i = 0; i < count && made < nodes; ++i, ++made)
            current.out->push_back(randomNode(random, current.path, current.depth));
        // Children are queued only once their list has stopped growing. Each list is queued once,
        // so the queued pointers into its nodes stay valid. Two nodes in three are queued whatever
        // isDirectory says, so a node marked as a file may have children.
        for (CLIListedNode& child : *current.out) {
            if (!random.oneIn(3)) pending.push_back({&child.children, child.path, current.depth + 1});
        }
        // The chain hangs below the last child. If that child was also queued, its list later
        // gains siblings beside the chain. The inner loop ignores the budget, so a limit of 1000
        // can end at up to 1040 nodes.
        if (!current.out->empty() && random.oneIn(40)) {
            CLIListedNode* chain = &current.out->back();
            for (int level = 1; level <= 40; ++level, ++made) {
                chain->children.push_back(
                    randomNode(random, chain->path, current.depth + level));
                // This pointer stays valid while the chain is built, because each list in it
                // receives just one node here.
                chain = &chain->children.back();
            }
        }
    }
    return scan;
}

// Where two texts part, with a little of each around it.
std::string firstDifference(const std::string& expected, const std::string& actual) {
    // If one text is a prefix of the other, this stops at the length of the shorter one.
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    // The excerpt is 160 bytes with the difference near its middle: a difference at byte 200 shows
    // bytes 120 to 279, one at byte 30 starts from 0.
    const std::size_t from = at < 80 ? 0 : at - 80;
    // A byte window can cut a multi-byte character in half, so the dump replaces invalid bytes
    // instead of throwing. Its ASCII-only output also makes control and invisible characters
    // readable.
    return "texts part at byte " + std::to_string(at) + " of " +
           std::to_string(expected.size()) + "/" + std::to_string(actual.size()) +
           "\nreference: " + nlohmann::json(expected.substr(from, 160)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
           "\nwritten:   " + nlohmann::json(actual.substr(from, 160)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// Passes when both renderers give the same bytes or both fail with the same message. The ASSERT
// leaves only this helper, so a caller that should stop must check for failure itself.
void expectSameAsReference(const CLIListedScan& scan) {
    const auto expected = referenceJson(scan);
    const auto actual = CLIRender::json(scan);
    // The message is built only when the two outcomes differ, so exactly one side holds an error,
    // and the condition picks that one.
    ASSERT_EQ(actual.ok(), expected.ok())
        << (expected.ok() ? actual.error() : expected.error());
    if (!expected.ok()) {
        EXPECT_EQ(actual.error(), expected.error());
        return;
    }
    // A plain comparison keeps a failure report down to the short excerpt, where EXPECT_EQ would
    // print both whole texts.
    if (*actual != *expected) ADD_FAILURE() << firstDifference(*expected, *actual);
}

TEST(CLIRenderJsonReference, GeneratedListingsWithHostileNamesAreWrittenByteForByte) {
    // One generator runs through all eight listings, so a later listing can be reproduced only by
    // generating those before it.
    Random random{20261215};
    for (int listing = 0; listing < 8; ++listing) {
        SCOPED_TRACE("listing " + std::to_string(listing));
        expectSameAsReference(randomListing(random, 1000));
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(CLIRenderJsonReference, EveryShareIsWrittenAsTheSerializerWritesIt) {
    // 100,000 random shares in one flat listing (the sizes are compared in
    // the generated listings above). The document renderer is too slow for
    // that many nodes under the sanitizers, so each share's line is compared
    // with the library's own text of that value.
    constexpr std::size_t kNodes = 100000;
    Random random{4422};
    CLIListedScan scan;
    scan.path = "/";
    scan.children.resize(kNodes);
    // Only the share varies; the other fields keep their defaults.
    for (CLIListedNode& node : scan.children) node.share = randomShare(random);
    const auto written = CLIRender::json(scan);
    ASSERT_TRUE(written.ok()) << written.error();
    const auto serialized = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    };
    // Six spaces is the indent of a field in a top-level child: two for the outer object, two for
    // the array and two for the node. The comma is there because "size" sorts after "share".
    std::vector<std::string> expected;
    expected.reserve(kNodes);
    for (const CLIListedNode& node : scan.children)
        expected.push_back("      \"share\": " + serialized(node.share) + ",");
    std::size_t next = 0;
    std::size_t mismatches = 0;
    std::size_t start = 0;
    const std::string& text = *written;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        // Keeps just the share lines, which come in the order of the children, so a running index
        // is enough to pair them.
        if (!line.starts_with("      \"share\": ")) continue;
        // Guards the index below: one share line too many stops the test here, while too few are
        // caught by the count after the loop.
        ASSERT_LT(next, expected.size());
        // Every mismatch is counted but only the first five are printed, since a formatting fault
        // could otherwise report 100,000 lines.
        if (line != expected[next] && ++mismatches <= 5)
            ADD_FAILURE() << "written " << line << "\nexpected " << expected[next];
        ++next;
    }
    EXPECT_EQ(next, expected.size());
    EXPECT_EQ(mismatches, 0u);
}

TEST(CLIRenderJsonReference, SmallAndDegenerateListings) {
    CLIListedScan empty;
    empty.path = "/";
    CLIListedScan leafOnly = empty;
    leafOnly.children.emplace_back();  // every field at its default, an empty name
    CLIListedScan deep = empty;
    deep.path = "/r";
    // Each list on the way down holds a single node and is not appended to again, so the pointer
    // stays good. The loop makes 300 nested folders, and the node left at the end becomes the
    // innermost leaf.
    CLIListedNode* node = &deep.children.emplace_back();
    for (int level = 0; level < 300; ++level) {
        node->name = "d";
        node->children.emplace_back();
        node = &node->children.back();
    }
    node->name = "f\xE2\x80\xA8";
    CLIListedScan wide = empty;
    for (int i = 0; i < 2000; ++i) {
        CLIListedNode child;
        // The length-and-character constructor keeps the NUL byte as a one-character name, where a
        // C string would end up empty. The names repeat from index 128 on, so duplicate siblings
        // are covered too.
        child.name = std::string(1, static_cast<char>(i % 128));
        child.share = i / 2000.0;
        wide.children.push_back(std::move(child));
    }
    const NodeRef built = [] {
        // The lone bytes \xff and \xc3 are not valid UTF-8, so this tree brings raw invalid names
        // in through listedScan rather than through hand-made nodes.
        testing::TreeBuilder builder("/r\xff");
        builder.file("q\"\\\n\x1b\xc3/x\x7f", 5);
        builder.file("big", 1'000'000);
        return builder.build();
    }();
    const struct {
        const char* label;
        CLIListedScan scan;
    } cases[] = {
        {"no children", empty},
        {"one child with every field at its default", leafOnly},
        {"300 levels", deep},
        {"2,000 children named by every ASCII character", wide},
        {"a scanned tree with invalid names made valid",
         CLIRender::listedScan(*built, SizeMode::apparent, 5, std::nullopt)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        expectSameAsReference(c.scan);
    }
}

TEST(CLIRenderJsonReference, TextThatIsNotUtf8FailsWithTheSameMessage) {
    // A listing holds UTF-8 only; should a name that is not reach the
    // writer, it fails as the serializer fails and writes nothing.
    const auto withName = [](std::string name, std::string path, std::string topPath) {
        CLIListedScan scan;
        scan.path = std::move(topPath);
        CLIListedNode folder;
        folder.name = "ok";
        folder.path = "/ok";
        CLIListedNode child;
        child.name = std::move(name);
        child.path = std::move(path);
        folder.children.push_back(std::move(child));
        scan.children.push_back(std::move(folder));
        return scan;
    };
    // In the last case all three texts are bad. With sorted keys, "children" comes before "path"
    // and "name" before "path", so the child's name is met first and is the one the error should
    // concern. Its literal is split because the "a" would otherwise be read as another hex digit
    // of the escape.
    const struct {
        const char* label;
        CLIListedScan scan;
    } cases[] = {
        {"a lone continuation byte in a name", withName("a\x80", "/ok/a", "/")},
        {"a truncated sequence in a path", withName("a", "/ok/a\xE2\x80", "/")},
        {"an overlong form in the top path", withName("a", "/ok/a", "/\xC0\xAF")},
        {"a surrogate in a name", withName("\xED\xA0\x80", "/ok/x", "/")},
        {"the first of two bad texts is named", withName("\xFF" "a", "/\xFE", "/\xFD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto written = CLIRender::json(c.scan);
        // The helper would also pass if both renderers succeeded, so the failure itself is
        // asserted first.
        ASSERT_FALSE(written.ok());
        expectSameAsReference(c.scan);
    }
}

}  // namespace
}  // namespace tarnwick
