// The stack of pages that asks only the page it shows for its size: a hidden
// page, however large or however long its wrapped text, is never measured.
#include "Tarnwick/Views/Components/ShownPageStack.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick {
namespace {

// A wrapped label that counts how often a layout measures it.
class CountingLabel final : public QLabel {
  public:
    explicit CountingLabel(const QString& text) : QLabel(text) { setWordWrap(true); }
    QSize sizeHint() const override {
        ++measured;
        return QLabel::sizeHint();
    }
    QSize minimumSizeHint() const override {
        ++measured;
        return QLabel::minimumSizeHint();
    }
    int heightForWidth(int width) const override {
        ++measured;
        return QLabel::heightForWidth(width);
    }
    mutable int measured = 0;
};

// A page holding one counting label.
QWidget* pageWith(CountingLabel* label, QSize minimum = {}) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(label);
    if (minimum.isValid()) page->setMinimumSize(minimum);
    return page;
}

TEST(ShownPageStack, OnlyThePageShownIsMeasuredAndSizesTheStack) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* stack = new ShownPageStack(&window);
    column->addWidget(stack);
    auto* small = new CountingLabel(QStringLiteral("Ready"));
    auto* hidden = new CountingLabel(
        QString(QStringLiteral("A long message that wraps over many lines. ")).repeated(40));
    stack->addWidget(pageWith(small));
    stack->addWidget(pageWith(hidden, QSize(900, 700)));
    stack->setCurrentIndex(0);
    window.resize(400, 300);
    window.show();
    QApplication::processEvents();

    for (const int width : {420, 300, 520}) {
        SCOPED_TRACE("width " + std::to_string(width));
        hidden->measured = 0;
        window.resize(width, 300);
        QApplication::processEvents();
        EXPECT_EQ(hidden->measured, 0);
        EXPECT_LT(stack->minimumSizeHint().width(), 900);
        EXPECT_EQ(stack->sizeHint(),
                  stack->currentWidget()->sizeHint().expandedTo(stack->minimumSizeHint()));
    }

    // Shown, the large page sizes the stack, and the small one is left alone.
    stack->setCurrentIndex(1);
    QApplication::processEvents();
    small->measured = 0;
    window.resize(950, 750);
    QApplication::processEvents();
    EXPECT_EQ(stack->minimumSizeHint(), QSize(900, 700));
    EXPECT_EQ(small->measured, 0);
    EXPECT_GT(hidden->measured, 0);
}

}  // namespace
}  // namespace tarnwick
