// Byte-count texts in the three styles, zero and negative counts included.
#include "Tarnwick/Views/Components/SizeText.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(SizeText, TextsComeFromTheFormatterPerStyle) {
    using S = SizeTextStyle;
    // Units are decimal: 1,500,000 bytes are 1.5 MB, which the regular style rounds to 2, whereas
    // 1024-based units would give about 1.43 and so 1. Compact keeps a decimal and drops the unit
    // for zero. Negative counts keep their sign.
    const struct {
        std::int64_t bytes;
        S style;
        const char* text;
    } cases[] = {
        {0, S::regular, "0 bytes"},        {0, S::large, "0 bytes"},     {0, S::compact, "0"},
        {1'500'000, S::regular, "2 MB"},   {1'500, S::compact, "1.5 KB"}, {-1'500'000, S::regular, "-2 MB"},
        {-3, S::compact, "-3 B"},          {1, S::large, "1 byte"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sizeTextString(c.bytes, c.style), c.text) << c.bytes;
        SizeText view(c.bytes, c.style);
        EXPECT_EQ(view.text(), c.text) << c.bytes;
    }
}

TEST(SizeText, StyleSetsFontSizeAndWeight) {
    SizeText view(42, SizeText::Style::large);
    EXPECT_EQ(view.font().pixelSize(), 22);
    EXPECT_EQ(view.font().weight(), QFont::DemiBold);
    // Changing the style of an existing view must refresh both the font and the text, since the
    // wording depends on the style too.
    view.setSizeStyle(SizeText::Style::compact);
    EXPECT_EQ(view.font().pixelSize(), 11);
    EXPECT_EQ(view.text(), "42 B");
}

}  // namespace
}  // namespace tarnwick
