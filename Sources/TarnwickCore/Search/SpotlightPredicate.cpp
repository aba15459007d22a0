/*
 * Turns a parsed quick-search query into a predicate format text with a parallel argument list,
 * then parses that text back into a tree that can be evaluated against metadata items. A query
 * passes through SpotlightPredicate::format, which writes clauses and arguments, and
 * MetadataPredicate::make, which runs the parser and keeps the tree. Both halves share one
 * convention: arguments stand in the order in which their placeholders appear, left to right. The
 * type identifiers that contentTypes gives to scanned files are those the kind clauses ask for, so
 * the two tables must change together.
 */
#include "TarnwickCore/Search/SpotlightPredicate.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <utility>

#include "TarnwickCore/Support/PlainText.h"

namespace tarnwick {

namespace {

// ---------------------------------------------------------------------------
// Kind content-type table

struct TypeRow {
    // One row yields one clause: key is the attribute to look at and uti the type to compare it
    // with. A negated row excludes items instead of selecting them.
    std::string_view key;
    std::string_view uti;
    bool negated;
};

constexpr std::string_view kTree = "kMDItemContentTypeTree";

// The spans point at static arrays, so they stay valid after the call. A value outside the
// enumeration gives an empty span.
std::span<const TypeRow> typeRows(SearchKind kind) {
    // Folders are compared by the item's own type, not by its tree. An application bundle, whose
    // own type is com.apple.application-bundle, is therefore not selected here.
    static constexpr TypeRow folder[] = {{"kMDItemContentType", "public.folder", false}};
    static constexpr TypeRow video[] = {{kTree, "public.movie", false}};
    static constexpr TypeRow audio[] = {{kTree, "public.audio", false}};
    static constexpr TypeRow image[] = {{kTree, "public.image", false}};
    // Source code, scripts and logs carry public.plain-text in their trees, so the plain-text row
    // alone would count them as documents. The negated rows remove them again: a code file passes
    // the plain-text test but fails the test against public.source-code.
    static constexpr TypeRow document[] = {{kTree, "public.composite-content", false},
                                           {kTree, "public.plain-text", false},
                                           {kTree, "public.rtf", false},
                                           {kTree, "com.adobe.pdf", false},
                                           {kTree, "public.source-code", true},
                                           {kTree, "public.script", true},
                                           {kTree, "public.log", true}};
    static constexpr TypeRow archive[] = {{kTree, "public.archive", false}};
    static constexpr TypeRow application[] = {{kTree, "com.apple.application-bundle", false}};
    static constexpr TypeRow developer[] = {{kTree, "public.source-code", false},
                                            {kTree, "public.script", false}};
    static constexpr TypeRow diskImage[] = {{kTree, "public.disk-image", false}};
    switch (kind) {
        case SearchKind::folder:
            return folder;
        case SearchKind::video:
            return video;
        case SearchKind::audio:
            return audio;
        case SearchKind::image:
            return image;
        case SearchKind::document:
            return document;
        case SearchKind::archive:
            return archive;
        case SearchKind::application:
            return application;
        case SearchKind::developer:
            return developer;
        case SearchKind::diskImage:
            return diskImage;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Text folding for like-comparisons

// The code points of `text`, optionally decomposed, stripped of combining
// marks and case-folded. Invalid UTF-8 becomes U+FFFD.
std::u32string foldForLike(std::string_view text, bool fold) {
    // Names and patterns must both pass through here with the same flag, or equal words would
    // differ. Working in code points lets "?" stand for one whole character of the folded text
    // instead of one byte.
    std::u32string out;
    // ASCII text has no accents to decompose and no combining marks, so adding 32 to capitals ('A'
    // 65 becomes 'a' 97) gives the same result as the ICU path without its cost.
    if (isAscii(text)) {
        out.reserve(text.size());
        for (char c : text) {
            char32_t cp = static_cast<unsigned char>(c);
            if (fold && cp >= 'A' && cp <= 'Z') cp += 32;
            out.push_back(cp);
        }
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (fold) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        // Should ICU fail to supply or run the normalizer, the text goes on undecomposed: case is
        // still folded, but precomposed accented letters keep their accents.
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(u, status);
            if (U_SUCCESS(status)) u = decomposed;
        }
        // After decomposition "é" is "e" followed by U+0301, a non-spacing mark, so dropping the
        // mark leaves a plain "e". Spacing and enclosing marks stay.
        icu::UnicodeString stripped;
        for (int32_t i = 0; i < u.length();) {
            const UChar32 cp = u.char32At(i);
            if (u_charType(cp) != U_NON_SPACING_MARK) stripped.append(cp);
            // Code points above U+FFFF take two UTF-16 units; stepping by one would read the
            // second half as a character of its own.
            i += U16_LENGTH(cp);
        }
        // Full case folding can lengthen the text: "ß" becomes "ss", so a pattern needs two "?" to
        // cover it.
        u = stripped.foldCase(U_FOLD_CASE_DEFAULT);
    }
    out.reserve(static_cast<std::size_t>(u.length()));
    for (int32_t i = 0; i < u.length();) {
        const UChar32 cp = u.char32At(i);
        out.push_back(static_cast<char32_t>(cp));
        i += U16_LENGTH(cp);
    }
    return out;
}

// Wildcard match with one backtracking point: on a mismatch after a "*", the
// "*" is retried one character further. Quadratic at worst, never exponential.
bool globMatch(const std::u32string& text, const std::u32string& pattern) {
    // starP remembers the latest "*" and starT the text position where its run currently ends. For
    // text "abcabd" and pattern "*abd", "ab" matches, "c" fails against "d", and the "*" takes in
    // one character more at a time until the rest matches from index 3.
    std::size_t t = 0, p = 0;
    std::size_t starP = std::u32string::npos, starT = 0;
    while (t < text.size()) {
        // The "*" test comes before the literal comparison so that a "*" in the text cannot use up
        // the wildcard as an ordinary character. Patterns have no escape, so a "*" or "?" typed in
        // a search word is a wildcard too.
        if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
            ++p, ++t;
        } else if (starP != std::u32string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // The text is used up here, so what remains of the pattern may consist of stars alone. An
    // empty text thus matches "" and "*" but not "?".
    return p == pattern.size();
}

std::string describeDate(Date date) {
    // Rounding down instead of towards zero keeps dates before 1970 in the right second: half a
    // second before the epoch becomes -1, not 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // gmtime_r fails when the year does not fit its field; the bare count of seconds then stands
    // in for the date.
    if (gmtime_r(&t, &tm) == nullptr) return std::to_string(seconds);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// `text` between `open` and `close`. (Built by appending: GCC 12 warns
// falsely about the overlapping copies of a chained operator+.)
std::string wrapped(std::string_view text, std::string_view open, std::string_view close) {
    std::string out;
    out.reserve(open.size() + text.size() + close.size());
    out.append(open).append(text).append(close);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Content types

ContentTypes contentTypes(bool isDirectory, FileCategory category) {
    using V = std::string_view;
    // In these lists the first entry is the item's own type and the rest are the broader types it
    // conforms to. The first entry is also returned as the content type, so it must stay in front.
    static constexpr V folder[] = {"public.folder", "public.directory", "public.item"};
    static constexpr V bundle[] = {"com.apple.application-bundle",
                                   "com.apple.application",
                                   "com.apple.bundle",
                                   "com.apple.package",
                                   "public.directory",
                                   "public.item"};
    static constexpr V video[] = {"public.movie", "public.audiovisual-content", "public.content",
                                  "public.data", "public.item"};
    static constexpr V audio[] = {"public.audio", "public.audiovisual-content", "public.content",
                                  "public.data", "public.item"};
    static constexpr V image[] = {"public.image", "public.content", "public.data", "public.item"};
    static constexpr V document[] = {"public.composite-content", "public.content", "public.data",
                                     "public.item"};
    static constexpr V code[] = {"public.source-code", "public.plain-text", "public.text",
                                 "public.content",     "public.data",       "public.item"};
    static constexpr V script[] = {"public.script", "public.source-code", "public.plain-text",
                                   "public.text",   "public.content",     "public.data",
                                   "public.item"};
    static constexpr V archive[] = {"public.archive", "public.data", "public.item"};
    static constexpr V diskImage[] = {"public.disk-image", "public.data", "public.item"};
    static constexpr V application[] = {"com.apple.application", "public.data", "public.item"};
    static constexpr V log[] = {"public.log",     "public.plain-text", "public.text",
                                "public.content", "public.data",       "public.item"};
    static constexpr V data[] = {"public.data", "public.item"};

    // For directories the category matters just for applications; a directory of any other
    // category is reported as a plain folder.
    if (isDirectory) {
        if (category == FileCategory::applications) return {bundle[0], bundle};
        return {folder[0], folder};
    }
    // Categories without a list of their own, such as fonts or caches, keep this generic one. It
    // contains none of the types in the kind table, so such files match no kind filter.
    std::span<const V> tree = data;
    switch (category) {
        case FileCategory::video:
            tree = video;
            break;
        case FileCategory::audio:
            tree = audio;
            break;
        case FileCategory::images:
            tree = image;
            break;
        case FileCategory::documents:
            tree = document;
            break;
        case FileCategory::code:
            tree = code;
            break;
        case FileCategory::developer:
            tree = script;
            break;
        case FileCategory::archives:
            tree = archive;
            break;
        case FileCategory::diskImages:
            tree = diskImage;
            break;
        case FileCategory::applications:
            tree = application;
            break;
        case FileCategory::logs:
            tree = log;
            break;
        case FileCategory::packagesInstallers:
        case FileCategory::caches:
        case FileCategory::system:
        case FileCategory::databases:
        case FileCategory::fonts:
        case FileCategory::virtualMachines:
        case FileCategory::backups:
        case FileCategory::mail:
        case FileCategory::other:
        case FileCategory::folder:
            break;
    }
    return {tree.front(), tree};
}

// ---------------------------------------------------------------------------
// Compiling

std::vector<std::string> SpotlightPredicate::Compiled::argumentDescriptions() const {
    // The descriptions keep the order of the arguments, so the n-th text belongs to the n-th
    // placeholder of the format.
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const PredicateArgument& argument : arguments) {
        if (const auto* text = std::get_if<std::string>(&argument)) {
            out.push_back(*text);
        } else if (const auto* number = std::get_if<std::int64_t>(&argument)) {
            out.push_back(std::to_string(*number));
        } else {
            out.push_back(describeDate(std::get<Date>(argument)));
        }
    }
    return out;
}

std::optional<SpotlightPredicate::Compiled> SpotlightPredicate::format(const SearchQuery& query,
                                                                       Date now) {
    // The clauses are joined with "&&" at the end, so an item must satisfy them all. Whoever adds
    // a clause must append its attribute name and then its value to args at the same point,
    // because the parser pairs placeholders with arguments purely by position.
    std::vector<std::string> clauses;
    Compiled compiled;
    auto& args = compiled.arguments;

    // Each word stays one argument; its characters never reach the format.
    for (std::string_view word : splitAtWhiteSpace(query.text)) {
        // One clause per word lets the words occur in any order in a name. "tax 2024" gives two
        // LIKE clauses with the patterns "*tax*" and "*2024*", so "2024-tax.pdf" matches.
        clauses.emplace_back("%K LIKE[cd] %@");
        args.emplace_back(std::string("kMDItemFSName"));
        args.emplace_back(wrapped(word, "*", "*"));
    }

    if (!query.kinds.empty()) {
        std::vector<SearchKind> kinds(query.kinds.begin(), query.kinds.end());
        // The set is ordered by enumerator; sorting by raw value makes the format independent of
        // declaration order. Folder, video and audio come out as audio, folder, video.
        std::sort(kinds.begin(), kinds.end(),
                  [](SearchKind a, SearchKind b) { return rawValue(a) < rawValue(b); });
        std::vector<std::string> alternatives;
        for (SearchKind kind : kinds) {
            std::vector<std::string> selecting;
            std::vector<std::string> excluding;
            // Exclusion clauses are written after the selecting ones, so their arguments wait here
            // until the selecting arguments are in args. Appending them at once would break the
            // pairing if a negated row ever stood before a selecting one in the table.
            std::vector<PredicateArgument> excludingArgs;
            for (const TypeRow& row : typeRows(kind)) {
                if (row.negated) {
                    excluding.emplace_back("%K != %@");
                    excludingArgs.emplace_back(std::string(row.key));
                    excludingArgs.emplace_back(std::string(row.uti));
                } else {
                    selecting.emplace_back("%K == %@");
                    args.emplace_back(std::string(row.key));
                    args.emplace_back(std::string(row.uti));
                }
            }
            // A kind without exclusions can add its clauses straight to the outer "||" list, since
            // no "&&" group has to be kept together.
            if (excluding.empty()) {
                for (std::string& clause : selecting) alternatives.push_back(std::move(clause));
                continue;
            }
            std::vector<std::string> parts;
            // The parentheses are needed because "&&" binds tighter than "||"; without them the
            // exclusions would apply to the last selecting type alone. For documents this gives
            // four types in parentheses followed by three "!=" clauses, with 14 arguments in all.
            if (selecting.size() >= 2) {
                parts.push_back(wrapped(joined(selecting, " || "), "(", ")"));
            } else if (selecting.size() == 1) {
                parts.push_back(selecting.front());
            }
            for (std::string& clause : excluding) parts.push_back(std::move(clause));
            alternatives.push_back(joined(parts, " && "));
            for (PredicateArgument& arg : excludingArgs) args.push_back(std::move(arg));
        }
        // These parentheses keep the alternatives together when the name, size and date clauses
        // are joined on with "&&".
        clauses.push_back(wrapped(joined(alternatives, " || "), "(", ")"));
    }

    // Testing for presence and not for zero matters: a lower bound of 0 is a real filter that
    // leaves out empty files. Both size comparisons are strict, so with a lower bound of 1000 an
    // item of 1000 bytes fails and one of 1001 passes.
    if (query.minSize) {
        clauses.emplace_back("%K > %lld");
        args.emplace_back(std::string("kMDItemFSSize"));
        args.emplace_back(*query.minSize);
    }
    if (query.maxSize) {
        clauses.emplace_back("%K < %lld");
        args.emplace_back(std::string("kMDItemFSSize"));
        args.emplace_back(*query.maxSize);
    }
    if (query.since) {
        clauses.emplace_back("%K >= %@");
        args.emplace_back(std::string("kMDItemFSContentChangeDate"));
        // The recency word is turned into a fixed instant here. A predicate kept past midnight
        // still uses the start date worked out when it was compiled.
        args.emplace_back(startDate(*query.since, now));
    }

    // A query without words or filters has nothing to search for unless a place was chosen; then
    // "*" accepts every name in that place. The scope itself is not written into the format, so
    // the caller has to limit the search to the folder.
    if (clauses.empty()) {
        if (query.scope == SearchScope::everywhere) return std::nullopt;
        clauses.emplace_back("%K LIKE[cd] %@");
        args.emplace_back(std::string("kMDItemFSName"));
        args.emplace_back(std::string("*"));
    }
    compiled.format = joined(clauses, " && ");
    return compiled;
}

std::optional<SpotlightPredicate::Compiled> SpotlightPredicate::format(const SearchQuery& query) {
    return format(query, std::chrono::system_clock::now());
}

std::optional<MetadataPredicate> SpotlightPredicate::predicate(const SearchQuery& query) {
    // An absent result means either that the query asks for nothing or that the format could not
    // be parsed.
    std::optional<Compiled> compiled = format(query);
    if (!compiled) return std::nullopt;
    return MetadataPredicate::make(std::move(*compiled));
}

// ---------------------------------------------------------------------------
// Evaluating

struct MetadataPredicate::Node {
    // The parser replaces a group of one by its operand, so the all and any nodes it returns have
    // at least two operands.
    enum class Kind { all, any, comparison };
    // A comparison's attribute and operator. They are the node's own types,
    // not this file's: the node is declared beyond it (in the header).
    enum class Attribute { name, contentType, contentTypeTree, size, contentChangeDate, unknown };
    enum class Op { like, equal, notEqual, greater, less, greaterOrEqual, lessOrEqual };
    Kind kind = Kind::comparison;
    std::vector<std::shared_ptr<const Node>> operands;  // all, any
    // comparison
    Attribute attribute = Attribute::unknown;
    Op op = Op::equal;
    PredicateArgument value;
    // Folded once while parsing, so that evaluating an item has to fold just the item's name.
    std::u32string pattern;  // like: the folded pattern

    bool evaluate(const MetadataItem& item) const;
    bool compare(const MetadataItem& item) const;
};

namespace {

using Attribute = MetadataPredicate::Node::Attribute;
using Op = MetadataPredicate::Node::Op;

// The spellings must agree with those written by format and the kind table. An unlisted name still
// parses, but its comparison is false for every item, even with "!=".
Attribute attributeNamed(std::string_view key) {
    if (key == "kMDItemFSName") return Attribute::name;
    if (key == "kMDItemContentType") return Attribute::contentType;
    if (key == "kMDItemContentTypeTree") return Attribute::contentTypeTree;
    if (key == "kMDItemFSSize") return Attribute::size;
    if (key == "kMDItemFSContentChangeDate") return Attribute::contentChangeDate;
    return Attribute::unknown;
}

// The switch has no default, so compilers can warn when a new operator is not handled. Pattern
// matching is no ordering and answers false.
template <typename T>
bool compareOrdered(Op op, const T& a, const T& b) {
    switch (op) {
        case Op::equal:
            return a == b;
        case Op::notEqual:
            return a != b;
        case Op::greater:
            return a > b;
        case Op::less:
            return a < b;
        case Op::greaterOrEqual:
            return a >= b;
        case Op::lessOrEqual:
            return a <= b;
        case Op::like:
            return false;
    }
    return false;
}

}  // namespace

bool MetadataPredicate::Node::evaluate(const MetadataItem& item) const {
    switch (kind) {
        // Evaluation stops at the first operand that settles the result. With no operands, all
        // would be true and any false.
        case Kind::all:
            for (const auto& operand : operands)
                if (!operand->evaluate(item)) return false;
            return true;
        case Kind::any:
            for (const auto& operand : operands)
                if (operand->evaluate(item)) return true;
            return false;
        case Kind::comparison:
            return compare(item);
    }
    return false;
}

bool MetadataPredicate::Node::compare(const MetadataItem& item) const {
    // When the argument's type does not suit the attribute, the comparison is false instead of an
    // error, because the parser does not check one against the other.
    switch (attribute) {
        case Attribute::name: {
            if (op == Op::like) return globMatch(foldForLike(item.name, true), pattern);
            // Operators other than LIKE compare the raw bytes of the name, with case and accents
            // significant.
            const auto* text = std::get_if<std::string>(&value);
            return text != nullptr &&
                   compareOrdered(op, std::string_view(item.name), std::string_view(*text));
        }
        case Attribute::contentType: {
            const auto* text = std::get_if<std::string>(&value);
            if (text == nullptr || (op != Op::equal && op != Op::notEqual)) return false;
            // Comparing the two truth values covers both operators: for "!=" with different types
            // this is false == false, hence true.
            return (item.contentType == *text) == (op == Op::equal);
        }
        case Attribute::contentTypeTree: {
            const auto* text = std::get_if<std::string>(&value);
            if (text == nullptr || (op != Op::equal && op != Op::notEqual)) return false;
            // "!=" on the tree means that no entry equals the type, not that some entry differs.
            // For a tree holding public.source-code, "!= public.source-code" is true == false,
            // hence false, which is what the document exclusions rely on.
            const bool any = std::find(item.contentTypeTree.begin(), item.contentTypeTree.end(),
                                       std::string_view(*text)) != item.contentTypeTree.end();
            return any == (op == Op::equal);
        }
        case Attribute::size: {
            const auto* number = std::get_if<std::int64_t>(&value);
            return number != nullptr && op != Op::like &&
                   compareOrdered(op, item.size, *number);
        }
        case Attribute::contentChangeDate: {
            const auto* date = std::get_if<Date>(&value);
            // An item without a modification date fails every date comparison, so recency filters
            // leave it out.
            return date != nullptr && op != Op::like && item.contentChangeDate &&
                   compareOrdered(op, *item.contentChangeDate, *date);
        }
        case Attribute::unknown:
            return false;
    }
    return false;
}

namespace {

// Recursive-descent reader of the format texts this engine produces. The
// format is ours, never the user's, so its depth is small and fixed.
class FormatParser {
  public:
    // The parser refers to the text and the arguments without copying them, so both must outlive
    // it. Its positions are not reset, so one parser serves one call of parse.
    FormatParser(std::string_view format, const std::vector<PredicateArgument>& args)
        : text_(format), args_(args) {}

    std::shared_ptr<const MetadataPredicate::Node> parse() {
        auto node = parseOr();
        skipSpaces();
        // Leftover text or unused arguments mean that format and arguments do not belong together,
        // so the whole parse is refused instead of returning a partial tree.
        if (!node || pos_ != text_.size() || next_ != args_.size()) return nullptr;
        return node;
    }

  private:
    using NodePtr = std::shared_ptr<const MetadataPredicate::Node>;
    using Node = MetadataPredicate::Node;

    void skipSpaces() {
        while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    }

    // Consumes the token only on a match; on a miss at most blanks are skipped, so callers can try
    // one token after another. It compares prefixes without looking for a token's end, which makes
    // the order of attempts important.
    bool accept(std::string_view token) {
        skipSpaces();
        if (text_.substr(pos_).starts_with(token)) {
            pos_ += token.size();
            return true;
        }
        return false;
    }

    // Handles the weakest operator and calls parseAnd for its operands, which gives "&&" its
    // tighter binding: "a || b && c" is read as a || (b && c). A null operand fails the whole
    // parse.
    NodePtr parseOr() {
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::any;
        do {
            NodePtr operand = parseAnd();
            if (!operand) return nullptr;
            node->operands.push_back(std::move(operand));
        } while (accept("||"));
        if (node->operands.size() == 1) return node->operands.front();
        return node;
    }

    NodePtr parseAnd() {
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::all;
        do {
            NodePtr operand = parsePrimary();
            if (!operand) return nullptr;
            node->operands.push_back(std::move(operand));
        } while (accept("&&"));
        if (node->operands.size() == 1) return node->operands.front();
        return node;
    }

    NodePtr parsePrimary() {
        // Limits nesting to 64 levels, which bounds the recursion here and later in evaluate. The
        // formats built above reach three: the kind group, the group of selecting types and the
        // comparison inside it.
        if (++depth_ > 64) return nullptr;
        NodePtr result;
        if (accept("(")) {
            result = parseOr();
            if (result && !accept(")")) result = nullptr;
        } else {
            result = parseComparison();
        }
        --depth_;
        return result;
    }

    NodePtr parseComparison() {
        if (!accept("%K") || next_ >= args_.size()) return nullptr;
        // Takes the attribute name from the arguments, and the value further down takes the next
        // one, so a comparison uses exactly two in the order in which format appended them.
        const auto* key = std::get_if<std::string>(&args_[next_++]);
        if (key == nullptr) return nullptr;
        auto node = std::make_shared<Node>();
        node->attribute = attributeNamed(*key);
        // Longer operators must precede their prefixes. If ">" were tried first on ">=", the "="
        // would be left over and the placeholder test would fail.
        static constexpr std::pair<std::string_view, Op> kOps[] = {
            {"LIKE[cd]", Op::like},  {"==", Op::equal},
            {"!=", Op::notEqual},    {">=", Op::greaterOrEqual},
            {"<=", Op::lessOrEqual}, {">", Op::greater},
            {"<", Op::less}};
        bool found = false;
        for (const auto& [token, op] : kOps) {
            if (accept(token)) {
                node->op = op;
                found = true;
                break;
            }
        }
        if (!found) return nullptr;
        if (!accept("%@") && !accept("%lld")) return nullptr;
        if (next_ >= args_.size()) return nullptr;
        // The value is copied into the node, so the finished tree does not refer to the argument
        // list.
        node->value = args_[next_++];
        if (node->op == Op::like) {
            const auto* pattern = std::get_if<std::string>(&node->value);
            if (pattern == nullptr) return nullptr;
            node->pattern = foldForLike(*pattern, true);
        }
        return node;
    }

    std::string_view text_;
    const std::vector<PredicateArgument>& args_;
    std::size_t pos_ = 0;
    std::size_t next_ = 0;
    int depth_ = 0;
};

}  // namespace

std::optional<MetadataPredicate> MetadataPredicate::make(SpotlightPredicate::Compiled compiled) {
    // The compiled text moves to its final shared place before parsing, because the parser reads
    // it there and the predicate then keeps the same object.
    auto shared = std::make_shared<const SpotlightPredicate::Compiled>(std::move(compiled));
    auto root = FormatParser(shared->format, shared->arguments).parse();
    if (!root) return std::nullopt;
    MetadataPredicate predicate;
    predicate.compiled_ = std::move(shared);
    predicate.root_ = std::move(root);
    return predicate;
}

bool MetadataPredicate::evaluate(const MetadataItem& item) const {
    // A predicate without a tree matches nothing.
    return root_ && root_->evaluate(item);
}

bool likeMatches(std::string_view text, std::string_view pattern, bool ignoreCaseAndDiacritics) {
    // Both sides are folded alike, and the pattern must cover the whole text. "*resume*" matches
    // "Résumé.pdf" when case and accents are ignored and does not otherwise; "resume" without
    // stars does not match it either way.
    return globMatch(foldForLike(text, ignoreCaseAndDiacritics),
                     foldForLike(pattern, ignoreCaseAndDiacritics));
}

}  // namespace tarnwick
