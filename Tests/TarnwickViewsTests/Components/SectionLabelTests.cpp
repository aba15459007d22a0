// Section captions are upper-cased by Unicode's mapping, whatever the locale.
#include "Tarnwick/Views/Components/SectionLabel.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace tarnwick {
namespace {

TEST(SectionLabel, UpperCasesByUnicodeDefaultMapping) {
    const QLocale previous;
    // Turkish upper-cases "i" to a dotted capital, so a locale-aware mapping would fail on
    // "inbox". "Straße" shows that the result may be longer than the input.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {{"Actions", "ACTIONS"}, {"inbox", "INBOX"}, {"Straße", "STRASSE"}, {"", ""}};
    for (const auto& c : cases) {
        SectionLabel label(QString::fromUtf8(c.text));
        EXPECT_EQ(label.text(), QString::fromUtf8(c.shown)) << c.text;
    }
    // The default locale is shared by the whole process, so it is put back for later tests.
    QLocale::setDefault(previous);
    SectionLabel label("Volumes");
    EXPECT_EQ(label.font().pixelSize(), 11);
    EXPECT_EQ(label.font().weight(), QFont::DemiBold);
}

}  // namespace
}  // namespace tarnwick
