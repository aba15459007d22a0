// The mnemonics of one menu's entries: free letters, kept marks, literal
// ampersands.

#include "Tarnwick/Support/Mnemonics.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

// Existing marks claim their letters before unmarked titles choose, so "Scan" loses S to "&Scan
// Again" and falls back to c. Otherwise titles choose in list order. One whose letters are all
// taken stays unmarked: "Bars" takes b, "bin" takes i, and "b" is left bare.
TEST(Mnemonics, EachTitleGetsAFreeLetterAndAnAmpersandShowsAsWritten) {
    const struct {
        const char* name;
        QStringList titles, texts;
    } cases[] = {
        {"word initials first", {"Scan Home", "Scan Root"}, {"&Scan Home", "Scan &Root"}},
        {"marked letters kept before the others choose",
         {"Scan", "E&xport", "&Scan Again"}, {"S&can", "E&xport", "&Scan Again"}},
        {"case ignored, then any letter", {"Bars", "bin", "b"}, {"&Bars", "b&in", "b"}},
        {"a mark on a taken letter moves", {"&Copy", "&Cut"}, {"&Copy", "C&ut"}},
        {"a literal ampersand is doubled", {"Tom & Jerry", "&& more"}, {"&Tom && Jerry", "&& &more"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(withMnemonics(c.titles), c.texts) << c.name;
    }
}

}  // namespace
}  // namespace tarnwick
