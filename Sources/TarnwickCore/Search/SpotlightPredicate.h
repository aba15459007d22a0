// The file-search predicate of a quick-search query.
//
// Provides `SpotlightPredicate`, which compiles a `SearchQuery` into a
// metadata predicate: a format text with "%K", "%@" and "%lld" placeholders
// plus the argument list that fills them (`SpotlightPredicate::Compiled`),
// and `MetadataPredicate`, the evaluable predicate built from the two, which
// the file-search walk tests against each item's metadata (`MetadataItem`).
//
// The user's words never become part of the format text: each stays one
// argument and is compared as a like-pattern ("*" any run, "?" one
// character), never spliced into code or turned into a regular expression.
// Everything here is pure; any thread may call it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TarnwickCore/Support/Date.h"
#include "TarnwickCore/Scan/FileCategory.h"
#include "TarnwickCore/Search/SearchQuery.h"

namespace tarnwick {

// One argument of a compiled predicate: an attribute name, type identifier or
// name pattern (text), a size (signed 64-bit) or the since bound (a date).
using PredicateArgument = std::variant<std::string, std::int64_t, Date>;

// The metadata of one item as the file-search walk knows it.
struct MetadataItem {
    // "kMDItemFSName": the item's name (raw bytes, usually UTF-8).
    std::string_view name;
    // "kMDItemContentType": the item's own type identifier.
    std::string_view contentType;
    // "kMDItemContentTypeTree": the item's type and every type it conforms to.
    std::span<const std::string_view> contentTypeTree;
    // "kMDItemFSSize": logical size in bytes.
    std::int64_t size = 0;
    // "kMDItemFSContentChangeDate": last modification; absent when unknown.
    std::optional<Date> contentChangeDate;
};

// The type identifiers of an item, as the file-search walk maps the engine's
// categories onto them: the item's own type and its conformance tree, most
// specific first, ending with "public.item". Folders answer "public.folder";
// folders of category applications the application-bundle type. The views
// point into static tables and stay valid for the life of the program.
struct ContentTypes {
    std::string_view contentType;
    std::span<const std::string_view> tree;
};
ContentTypes contentTypes(bool isDirectory, FileCategory category);

class MetadataPredicate;

// Compiles quick-search queries. A namespace of static functions.
class SpotlightPredicate {
  public:
    // A predicate format text and the arguments for its placeholders, in the
    // order in which the placeholders appear.
    struct Compiled {
        std::string format;
        std::vector<PredicateArgument> arguments;

        // Each argument rendered as text: texts unchanged, integers in
        // decimal, dates as "YYYY-MM-DD HH:MM:SS +0000" (UTC).
        std::vector<std::string> argumentDescriptions() const;

        friend bool operator==(const Compiled&, const Compiled&) = default;
    };

    // The format text and arguments for `query`: one case-and-diacritic
    // insensitive like-clause per word of its text (the word wrapped in
    // "*"), one parenthesised alternative of content-type clauses for its
    // kinds, strict size bounds, and the since bound computed at `now`; all
    // joined with " && ". A query with nothing to search answers a clause
    // matching every name when it has a scope other than `everywhere` (the
    // scope itself is not part of the predicate), and absent otherwise.
    static std::optional<Compiled> format(const SearchQuery& query, Date now);

    // The same at the current moment.
    static std::optional<Compiled> format(const SearchQuery& query);

    // The evaluable predicate of `format(query)`; absent when that is.
    static std::optional<MetadataPredicate> predicate(const SearchQuery& query);
};

// An evaluable metadata predicate: the compiled format text and arguments,
// parsed once into a small expression tree. "&&" binds tighter than "||".
// Supported comparisons: "%K LIKE[cd] %@" (like-pattern, case and diacritics
// ignored), "%K == %@" and "%K != %@" on "kMDItemContentType" (the item's
// own type) and "kMDItemContentTypeTree" (== when any type of the tree is
// equal, != when none is), "%K >", "<", ">=", "<=" with "%lld" or "%@" on
// "kMDItemFSSize" and "kMDItemFSContentChangeDate" (an item without a date
// fails every date comparison). An unknown attribute fails its comparison.
// Copies are cheap and share the parsed tree; any thread may evaluate.
class MetadataPredicate {
  public:
    // Parses `compiled`; absent when the format text is malformed or the
    // arguments do not fit its placeholders.
    static std::optional<MetadataPredicate> make(SpotlightPredicate::Compiled compiled);

    const SpotlightPredicate::Compiled& compiled() const { return *compiled_; }

    // Whether `item` satisfies the predicate.
    bool evaluate(const MetadataItem& item) const;

    struct Node;

  private:
    std::shared_ptr<const SpotlightPredicate::Compiled> compiled_;
    std::shared_ptr<const Node> root_;
};

// Whether `text` matches the like-pattern `pattern`: "*" stands for any run
// of characters (also none), "?" for exactly one character, every other
// character for itself. With `ignoreCaseAndDiacritics` both are compared
// after canonical decomposition without combining marks and Unicode case
// folding. Runs in O(length of text × length of pattern) at worst; no
// regular expression is built.
bool likeMatches(std::string_view text, std::string_view pattern, bool ignoreCaseAndDiacritics);

}  // namespace tarnwick
