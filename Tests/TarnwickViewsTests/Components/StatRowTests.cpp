// The label-and-value row: the value's colour with and without one given,
// and a short value on one line wherever it fits beside its label.
#include "Tarnwick/Views/Components/StatRow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QPalette>

#include "Tarnwick/Views/Components/Style.h"
#include "Tarnwick/Views/Components/Theme.h"

namespace tarnwick {
namespace {

TEST(StatRow, ValueIsPrimaryWithoutAColourAndTheGivenColourWithOne) {
    QWidget parent;
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    parent.setPalette(palette);
    auto* plain = new StatRow("Files", "12", std::nullopt, &parent);
    EXPECT_EQ(plain->label(), "Files");
    EXPECT_EQ(plain->value(), "12");
    EXPECT_EQ(plain->valueTextColor(), style::primary(palette));
    EXPECT_NE(plain->valueTextColor(), style::secondary(palette));

    auto* tinted = new StatRow("Free", "1 GB", Theme::danger(), &parent);
    EXPECT_EQ(tinted->valueTextColor(), Theme::danger());
    tinted->setValueColor(std::nullopt);
    EXPECT_EQ(tinted->valueTextColor(), style::primary(palette));
}

// In a column just wide enough for the label, the spacing and the value (as
// the sidebar's storage figures beside their gauge), the value stays on one
// line; in a narrower one a long value wraps rather than widening the row.
TEST(StatRow, AShortValueStaysOnOneLineWhereItFitsBesideItsLabel) {
    StatRow row("Available", "60 GB");
    const QList<QLabel*> labels = row.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    QLabel* label = labels[0]->text() == "Available" ? labels[0] : labels[1];
    QLabel* value = label == labels[0] ? labels[1] : labels[0];
    const int oneLine = value->fontMetrics().height();
    const int fits = label->sizeHint().width() + row.layout()->spacing() +
                     value->fontMetrics().horizontalAdvance(value->text()) + 2;
    for (const int width : {fits, fits + 20, fits + 80}) {
        row.resize(width, row.heightForWidth(width));
        row.layout()->activate();
        EXPECT_LT(value->height(), 2 * oneLine) << "at " << width << " pixels";
        EXPECT_LT(value->heightForWidth(value->width()), 2 * oneLine) << "at " << width << " pixels";
    }
    StatRow longRow("Why", "A file with other names frees nothing when it alone is moved");
    const int narrow = 160;
    EXPECT_LE(longRow.minimumSizeHint().width(), narrow);
}

}  // namespace
}  // namespace tarnwick
