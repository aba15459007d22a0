// Tests of the command grammar: every usage error with its exact message, the
// accepted forms of each command, and the usage text.
#include "TarnwickCLIKit/CLICommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Args = std::vector<std::string>;

// Usage errors share the program prefix and the closing hint, so the cases below list just the
// part that differs.
std::string framed(const std::string& specific) {
    return "tarnwick: " + specific + "\nSee `tarnwick --help` for usage.\n";
}

// The defaults mirror what the parser yields for options left out: human output, depth 1, no limit
// on the entries and allocated sizes. A case therefore spells out the arguments up to the one it
// is about.
CLICommand scanOf(const std::string& path, CLITextFormat format = CLITextFormat::human,
                  std::int64_t depth = 1, std::optional<std::int64_t> top = std::nullopt,
                  SizeMode mode = SizeMode::allocated) {
    return CLICommand::scan(CLIScanRequest{path, format, depth, top, mode});
}

struct ErrorCase {
    Args arguments;
    std::string specificText;
};

// Test names show the arguments rather than the bytes of the case.
std::string joined(const Args& arguments) {
    // The blank goes in only once some text is there, so {"scan", "/a"} becomes "[scan /a]" and an
    // empty list becomes "[]".
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return "[" + text + "]";
}
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type it prints.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << joined(c.arguments);
}

class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, FailsWithTheFramedMessage) {
    const auto result = CLIParser::parse(GetParam().arguments);
    // Stops here on a parse that succeeded, because the next line reads the error.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, framed(GetParam().specificText));
}

// Several cases pin the order in which arguments are judged. The word after --depth or --top is
// taken as its value whatever it looks like, so "--depth --help" is a bad number and not a request
// for help, and in "--depth 2 --csv" the 2 does not count as the path. "--" is an unknown flag,
// not an end of options. 9223372036854775808 is one more than the largest 64-bit signed integer.
// "-1" as a snapshot reference is read as a flag.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseErrorTest,
    ::testing::Values(
        ErrorCase{{}, "no command given"}, ErrorCase{{"Scan", "/a"}, "unknown command 'Scan'"},
        ErrorCase{{"list"}, "unknown command 'list'"}, ErrorCase{{""}, "unknown command ''"},
        ErrorCase{{"scan"}, "scan requires a path"},
        ErrorCase{{"scan", "--json"}, "scan requires a path"},
        ErrorCase{{"scan", "--depth", "2", "--csv"}, "scan requires a path"},
        ErrorCase{{"scan", ""}, "scan requires a path"},
        ErrorCase{{"scan", "/a", "--json", "--csv"}, "pass either --json or --csv"},
        ErrorCase{{"scan", "/a", "--csv", "--json"}, "pass either --json or --csv"},
        ErrorCase{{"scan", "/a", "--depth"}, "--depth needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--depth", "-1"}, "--depth needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--depth="}, "--depth needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--depth=two"}, "--depth needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--depth", "1e3"}, "--depth needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--depth", "9223372036854775808"},
                  "--depth needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--depth", "--help"}, "--depth needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--top", "--json"}, "--top needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--top=-3"}, "--top needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--top", " 1"}, "--top needs a non-negative integer"},
        ErrorCase{{"scan", "/a", "--size-mode"},
                  "--size-mode needs apparent, allocated, or reclaimable"},
        ErrorCase{{"scan", "/a", "--size-mode", "logical"},
                  "--size-mode needs apparent, allocated, or reclaimable"},
        ErrorCase{{"scan", "/a", "--size-mode", "Allocated"},
                  "--size-mode needs apparent, allocated, or reclaimable"},
        ErrorCase{{"scan", "/a", "--size-mode="},
                  "--size-mode needs apparent, allocated, or reclaimable"},
        ErrorCase{{"scan", "-x"}, "unknown flag '-x'"},
        ErrorCase{{"scan", "--", "/a"}, "unknown flag '--'"},
        ErrorCase{{"scan", "/a", "--depthx"}, "unknown flag '--depthx'"},
        ErrorCase{{"scan", "/a", "/b"}, "unexpected argument '/b'"},
        ErrorCase{{"snapshot"}, "snapshot requires save, diff, or list"},
        ErrorCase{{"snapshot", "remove"}, "unknown snapshot command 'remove'"},
        ErrorCase{{"snapshot", "save"}, "snapshot save requires a path"},
        ErrorCase{{"snapshot", "save", "--json"}, "snapshot save requires a path"},
        ErrorCase{{"snapshot", "save", ""}, "snapshot save requires a path"},
        ErrorCase{{"snapshot", "save", "/a", "--csv"}, "snapshot save accepts --json"},
        ErrorCase{{"snapshot", "save", "/a", "-v"}, "unknown flag '-v'"},
        ErrorCase{{"snapshot", "save", "/a", "/b"}, "unexpected argument '/b'"},
        // An earlier empty path still counts as the path.
        ErrorCase{{"snapshot", "save", "", "/b"}, "unexpected argument '/b'"},
        ErrorCase{{"snapshot", "list", "extra"}, "unexpected argument 'extra'"},
        ErrorCase{{"snapshot", "list", "--csv"}, "snapshot list accepts --json"},
        ErrorCase{{"snapshot", "list", "--all"}, "unknown flag '--all'"},
        ErrorCase{{"snapshot", "diff"}, "snapshot diff requires <before> and <after>"},
        ErrorCase{{"snapshot", "diff", "a"}, "snapshot diff requires <before> and <after>"},
        ErrorCase{{"snapshot", "diff", "a", "b", "c"},
                  "snapshot diff requires <before> and <after>"},
        ErrorCase{{"snapshot", "diff", "a", "b", "--csv"}, "snapshot diff accepts --json"},
        ErrorCase{{"snapshot", "diff", "-1", "b"}, "unknown flag '-1'"}));

TEST(CLIParser, QuotesHostileArgumentsWithControlCharactersEscaped) {
    // Echoed raw, this sequence from ESC to BEL would set the title of many terminals. The message
    // has to show both control bytes as text.
    const auto result = CLIParser::parse({"\x1b]0;owned\x07"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, framed("unknown command '\\x1B]0;owned\\x07'"));

    const auto flag = CLIParser::parse({"scan",
                                        "-\n\xc2\x9b"
                                        "2J"});
    ASSERT_FALSE(flag.ok());
    EXPECT_EQ(flag.error().message, framed("unknown flag '-\\n\\u009B2J'"));
}

// Pairs arguments with the complete command they must give, so a case also states the options that
// stay at their defaults.
struct AcceptCase {
    Args arguments;
    CLICommand expected;
};

void PrintTo(const AcceptCase& c, std::ostream* os) {
    *os << joined(c.arguments);
}

class ParseAcceptTest : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(ParseAcceptTest, ParsesToTheCommand) {
    const auto result = CLIParser::parse(GetParam().arguments);
    // The streamed message is evaluated only when the assertion fails, so error() is not touched
    // after a successful parse.
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(*result, GetParam().expected);
}

// Repeating an option is allowed and the last value wins: "--depth 2 --depth 3" gives 3. Numbers
// may carry a sign or leading zeros, so "-0" is 0, "+2" is 2 and "007" is 7, not octal. Flags may
// stand before or after the path. "~" comes through unexpanded, since the parser leaves paths as
// typed and the home folder is filled in later.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParseAcceptTest,
    ::testing::Values(
        AcceptCase{{"--help"}, CLICommand::help()},
        AcceptCase{{"-h", "whatever"}, CLICommand::help()},
        AcceptCase{{"help", "scan"}, CLICommand::help()},
        AcceptCase{{"scan", "/a", "--help"}, CLICommand::help()},
        AcceptCase{{"scan", "--help", "/a"}, CLICommand::help()},
        // Help wins even after an error that a later argument would raise.
        AcceptCase{{"scan", "-h", "/a", "/b"}, CLICommand::help()},
        AcceptCase{{"snapshot", "help"}, CLICommand::help()},
        AcceptCase{{"snapshot", "-h"}, CLICommand::help()},
        AcceptCase{{"snapshot", "list", "--help"}, CLICommand::help()},
        AcceptCase{{"snapshot", "diff", "a", "-h"}, CLICommand::help()},
        AcceptCase{{"scan", "/a"}, scanOf("/a")},
        AcceptCase{{"scan", "/a", "--json", "--json"}, scanOf("/a", CLITextFormat::json)},
        AcceptCase{{"scan", "--csv", "rel/dir"}, scanOf("rel/dir", CLITextFormat::csv)},
        AcceptCase{{"scan", "/a", "--depth", "2", "--depth", "3"},
                   scanOf("/a", CLITextFormat::human, 3)},
        AcceptCase{{"scan", "/a", "--depth", "-0"}, scanOf("/a", CLITextFormat::human, 0)},
        AcceptCase{{"scan", "/a", "--depth=+2"}, scanOf("/a", CLITextFormat::human, 2)},
        AcceptCase{{"scan", "/a", "--depth", "007"}, scanOf("/a", CLITextFormat::human, 7)},
        AcceptCase{{"scan", "/a", "--top", "0"}, scanOf("/a", CLITextFormat::human, 1, 0)},
        AcceptCase{{"scan", "--top=5", "/a", "--depth", "9223372036854775807"},
                   scanOf("/a", CLITextFormat::human, 9223372036854775807, 5)},
        AcceptCase{{"scan", "/a", "--size-mode", "apparent"},
                   scanOf("/a", CLITextFormat::human, 1, std::nullopt, SizeMode::apparent)},
        AcceptCase{{"scan", "/a", "--size-mode=reclaimable", "--json"},
                   scanOf("/a", CLITextFormat::json, 1, std::nullopt, SizeMode::reclaimable)},
        AcceptCase{{"scan", "~"}, scanOf("~")},
        AcceptCase{{"snapshot", "save", "/a"}, CLICommand::snapshotSave("/a", false)},
        AcceptCase{{"snapshot", "save", "--json", "/a"}, CLICommand::snapshotSave("/a", true)},
        // "help" after "save" is a path, not the help command.
        AcceptCase{{"snapshot", "save", "help"}, CLICommand::snapshotSave("help", false)},
        AcceptCase{{"snapshot", "list"}, CLICommand::snapshotList(false)},
        AcceptCase{{"snapshot", "list", "--json", "--json"}, CLICommand::snapshotList(true)},
        AcceptCase{{"snapshot", "diff", "--json", "a", "b"},
                   CLICommand::snapshotDiff("a", "b", true)},
        AcceptCase{{"snapshot", "diff", "a", "b", "--json"},
                   CLICommand::snapshotDiff("a", "b", true)},
        AcceptCase{{"snapshot", "diff", "", "latest"},
                   CLICommand::snapshotDiff("", "latest", false)}));

// What counts is the value and not the sign: "-0" passes because it is zero, while "-1" gives no
// value at all. A missing result is what the parser turns into the "needs a non-negative integer"
// error.
TEST(CLIParser, NonNegativeReadsSignedDecimalsInRange) {
    EXPECT_EQ(CLIParser::nonNegative("+3"), 3);
    EXPECT_EQ(CLIParser::nonNegative("007"), 7);
    EXPECT_EQ(CLIParser::nonNegative("-0"), 0);
    EXPECT_EQ(CLIParser::nonNegative("9223372036854775807"), 9223372036854775807);
    // A sign alone, a fraction, an exponent, a hex prefix and a trailing blank are refused, so the
    // whole text has to be a decimal integer. 92233720368547758070 is ten times the largest value,
    // which overflows while the digits are being multiplied up. -9223372036854775808 fits a signed
    // 64-bit integer but is negative.
    for (const char* bad : {"-1", "1e3", "", "+", "-", "1.0", "0x10", "1 ", "92233720368547758070",
                            "-9223372036854775808"}) {
        EXPECT_EQ(CLIParser::nonNegative(bad), std::nullopt) << bad;
    }
}

// The size modes come from the engine's own list: every mode is accepted by
// its stored name, spelled out or after "=", and the usage line and the error
// name every one, in the list's order.
TEST(CLIParser, EverySizeModeOfTheEngineIsAcceptedAndNamed) {
    // Gathered in the engine's order, which the search at the end relies on.
    std::vector<std::string> names;
    for (const SizeMode mode : kAllSizeModes) {
        const std::string name(rawValue(mode));
        names.push_back(name);
        // The value can be a separate argument or joined with "=". Both spellings must give the
        // same command.
        for (const Args& arguments : {Args{"scan", "/a", "--size-mode", name}, Args{"scan", "/a", "--size-mode=" + name}}) {
            const auto result = CLIParser::parse(arguments);
            ASSERT_TRUE(result.ok()) << joined(arguments);
            EXPECT_EQ(result.value(), scanOf("/a", CLITextFormat::human, 1, std::nullopt, mode)) << joined(arguments);
        }
    }
    const std::string usage(cliUsageText());
    // The result is a temporary, so its message is copied into a string that outlives the
    // statement.
    const std::string error = CLIParser::parse({"scan", "/a", "--size-mode", "huge"}).error().message;
    // The searches begin at the option itself, so a mode's name in some earlier part of the text
    // does not count.
    std::size_t usageAt = usage.find("[--size-mode ");
    std::size_t errorAt = error.find("--size-mode needs ");
    ASSERT_NE(usageAt, std::string::npos);
    ASSERT_NE(errorAt, std::string::npos);
    // Each search starts where the previous name was found, which is how the order gets checked: a
    // name that appears just before its predecessor is not found. After a miss the position is
    // npos, so the names that follow fail too. A mode added to the engine has to appear in the
    // error, and the literal messages in the cases above then change with it.
    for (const std::string& name : names) {
        usageAt = usage.find(name, usageAt);
        errorAt = error.find(name, errorAt);
        EXPECT_NE(usageAt, std::string::npos) << name;
        EXPECT_NE(errorAt, std::string::npos) << name;
    }
}

// Selected lines are compared by index, so a line inserted or removed in the usage text shifts the
// numbers below it and has to be followed up here.
TEST(CLIUsageText, HasTheFortyTwoLinesWithTheLinuxWording) {
    const std::string text(cliUsageText());
    ASSERT_FALSE(text.empty());
    // The loop below collects text up to each newline, so a last line without one would be dropped
    // and the count would be short.
    EXPECT_EQ(text.back(), '\n');
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t newline; (newline = text.find('\n', start)) != std::string::npos;
         start = newline + 1) {
        lines.push_back(text.substr(start, newline - start));
    }
    // The indices below go up to 41, so a wrong count has to end the test before they are used.
    ASSERT_EQ(lines.size(), 42u);
    EXPECT_EQ(lines[0], "tarnwick \u2014 disk usage from Tarnwick");
    EXPECT_EQ(lines[6],
              "  tarnwick scan <path> [--json | --csv] [--depth N] [--top N] "
              "[--size-mode apparent|allocated|reclaimable]");
    EXPECT_EQ(lines[20],
              "  --size-mode allocated (the default) is what the file manager calls \"on disk\".");
    EXPECT_EQ(lines[22],
              "  --size-mode reclaimable is what deleting the item would free. On Btrfs or XFS");
    EXPECT_EQ(lines[36], "  a snapshot UUID, a unique prefix of one, or latest / previous.");
    EXPECT_EQ(lines[41], "  2  usage error");
    // These are the blank lines between the sections. The index is printed because the compared
    // texts alone would not tell which one was filled.
    for (std::size_t i : {1u, 4u, 11u, 19u, 25u, 29u, 32u, 37u}) EXPECT_EQ(lines[i], "") << i;
}

}  // namespace
}  // namespace tarnwick
