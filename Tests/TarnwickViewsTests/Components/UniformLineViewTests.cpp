#include "Tarnwick/Views/Components/UniformLineView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <QTextBoundaryFinder>

namespace tarnwick {
namespace {

// A name of letters that each carry four combining marks, as a detail line
// shows it (between isolates).
QString markedName(int letters) {
    QString name = QStringLiteral("\u2068~/");
    for (int i = 0; i < letters; ++i) name += QStringLiteral("a\u0301\u0302\u0303\u0304");
    return name + QStringLiteral("\u2069");
}

// Whether `at` is a grapheme boundary of `text`.
bool isGraphemeBoundary(const QString& text, qsizetype at) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    return finder.isAtBoundary();
}

// Shortened in the middle, a line fits its width and is cut only between
// graphemes: no letter loses a mark, none is left on the "…".
TEST(UniformLineViewTest, ElisionFitsTheWidthAndCutsBetweenGraphemes) {
    const QFontMetrics metrics(QApplication::font());
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"combining marks", markedName(200)},
        {"plain", QStringLiteral("/home/ann/") + QString(400, QLatin1Char('n')) + QStringLiteral("-0009")},
        {"emoji", QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB").repeated(80)},
    };
    for (const Case& c : cases) {
        for (const int width : {40, 120, 300}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width));
            const QString shown = elidedInMiddle(c.text, metrics, width);
            EXPECT_LE(metrics.horizontalAdvance(shown), width);
            const qsizetype mark = shown.indexOf(QChar(0x2026));
            ASSERT_GE(mark, 0);
            // The start and the end are the text's own, cut at boundaries.
            const QString head = shown.left(mark);
            const QString tail = shown.mid(mark + 1);
            EXPECT_TRUE(c.text.startsWith(head));
            EXPECT_TRUE(c.text.endsWith(tail));
            EXPECT_TRUE(isGraphemeBoundary(c.text, head.size()));
            EXPECT_TRUE(isGraphemeBoundary(c.text, c.text.size() - tail.size()));
            // About as much of each end, by width.
            if (width >= 120) {
                EXPECT_FALSE(head.isEmpty());
                EXPECT_FALSE(tail.isEmpty());
            }
            EXPECT_LE(std::abs(metrics.horizontalAdvance(head) - metrics.horizontalAdvance(tail)),
                      2 * metrics.maxWidth());
        }
    }
    EXPECT_EQ(elidedInMiddle(QStringLiteral("short"), metrics, 500), QStringLiteral("short"));
}

// A long name full of combining marks stays on its own row: nothing of it is
// drawn on the row below, which is empty.
TEST(UniformLineViewTest, ALongNameOfCombiningMarksStaysOneRow) {
    QStringListModel model({markedName(300)});
    UniformLineView view;
    view.setModel(&model);
    view.resize(400, 10 * view.rowHeight());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.viewport()->grab().toImage();
    const QRgb background = image.pixel(image.width() / 2, image.height() - 2);
    int inked = 0;
    for (int y = view.rowHeight(); y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != background ? 1 : 0;
    }
    EXPECT_EQ(inked, 0);
    // And the row itself shows the line.
    int drawn = 0;
    for (int y = 0; y < view.rowHeight(); ++y) {
        for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != background ? 1 : 0;
    }
    EXPECT_GT(drawn, 0);
}

// Rows lie where their number puts them, scrolled or not, and the keys and
// Select All pick rows as in a list.
TEST(UniformLineViewTest, RowsArePlacedByTheirNumberAndSelectAsInAList) {
    QStringList lines;
    for (int i = 0; i < 300'000; ++i) lines << QStringLiteral("/d/f%1").arg(i);
    QStringListModel model(lines);
    UniformLineView view;
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setModel(&model);
    view.resize(300, 10 * view.rowHeight());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const int height = view.rowHeight();
    const int page = view.viewport()->height();
    EXPECT_EQ(view.verticalScrollBar()->maximum(), 300'000 * height - page);
    EXPECT_EQ(view.visualRect(model.index(3, 0)).top(), 3 * height);
    EXPECT_EQ(view.indexAt({5, 3 * height + 1}).row(), 3);

    view.scrollTo(model.index(200'000, 0), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(view.visualRect(model.index(200'000, 0)).top(), 0);
    EXPECT_EQ(view.indexAt({5, height + 1}).row(), 200'001);

    view.setFocus();
    view.setCurrentIndex(model.index(200'000, 0));
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.currentIndex().row(), 200'001);
    QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.currentIndex().row(), 299'999);
    EXPECT_EQ(view.selectionModel()->selection().size(), 1);
    EXPECT_EQ(view.selectionModel()->selection().first().top(), 200'001);
    EXPECT_EQ(view.selectionModel()->selection().first().bottom(), 299'999);
    // The last row is in view at the bottom.
    const QRect last = view.visualRect(model.index(299'999, 0));
    EXPECT_LE(last.bottom(), page);
    EXPECT_GE(last.top(), 0);

    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.currentIndex().row(), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    view.selectAll();
    EXPECT_EQ(view.selectionModel()->selection().size(), 1);
    EXPECT_TRUE(view.selectionModel()->isRowSelected(150'000, {}));
}

}  // namespace
}  // namespace tarnwick
