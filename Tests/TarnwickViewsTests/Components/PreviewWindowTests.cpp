#include "Tarnwick/Views/Components/PreviewWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "Support/TempDir.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/DialogPresenter.h"
#include "Tarnwick/Views/Components/FileDrag.h"
#include "Tarnwick/Views/Components/Palettes.h"

namespace tarnwick {
namespace {

// Saves a picture of `widget` when TARNWICK_LOOKS_DIR names a folder (for
// looking at by eye; never compared).
void keepPicture(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TARNWICK_LOOKS_DIR");
    if (!folder.isEmpty()) widget.grab().save(folder + "/" + name + ".png");
}

TEST(PreviewWindow, FollowsTheControllerAndShowsText) {
    testing::TempDir dir;
    dir.write("notes.txt", "first line\nsecond line\n");
    PreviewController controller;
    PreviewWindow window(controller);
    EXPECT_FALSE(window.isVisible());
    controller.preview({{dir / "notes.txt", false}, {dir.path(), true}});
    EXPECT_TRUE(window.isVisible());
    auto* text = window.findChild<QPlainTextEdit*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->toPlainText() == "first line\nsecond line\n"; }, 5000));
    keepPicture(window, "preview-text-light");
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(controller.currentIndex(), 1);
    auto* pages = window.findChild<QStackedWidget*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages->currentIndex() == 2; }, 5000));
    window.setPalette(darkPalette());
    keepPicture(window, "preview-details-dark");
    QTest::keyClick(&window, Qt::Key_Space);
    EXPECT_FALSE(controller.isVisible());
    EXPECT_FALSE(window.isVisible());
}

// Centred on the window it opens over, then kept within the screen: the
// 768-high laptop screen of a 640 × 480 Preview over a window near its foot.
TEST(PreviewWindow, OpensCentredOnItsWindowWithinTheScreen) {
    const QRect laptop(0, 0, 1366, 740);
    const struct {
        const char* name;
        QRect anchor;
        QSize size;
        QRect expected;
    } cases[] = {
        {"centred", QRect(68, 37, 1229, 666), QSize(640, 480), QRect(363, 130, 640, 480)},
        {"window low on the screen", QRect(100, 500, 800, 600), QSize(640, 480), QRect(180, 260, 640, 480)},
        {"window off the left edge", QRect(-700, 100, 800, 600), QSize(640, 480), QRect(0, 160, 640, 480)},
        {"taller than the screen", QRect(0, 0, 1366, 740), QSize(640, 900), QRect(363, 0, 640, 740)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewWindow::placement(c.anchor, c.size, laptop), c.expected) << c.name;
    }

    // Shown from its controller: over the window it belongs to, in front.
    QWidget anchor;
    anchor.setGeometry(QRect(QPoint(0, 0), QSize(900, 600)).translated(anchor.screen()->availableGeometry().topLeft() +
                                                                     QPoint(40, 40)));
    anchor.show();
    PreviewController controller;
    PreviewWindow window(controller);
    window.setAnchorWindow(&anchor);
    testing::TempDir dir;
    dir.write("notes.txt", "text\n");
    controller.preview({{dir / "notes.txt", false}});
    ASSERT_TRUE(window.isVisible());
    // Centred within what the platform's frame takes (the offscreen platform
    // reports a frame only once the window is shown).
    EXPECT_LE((window.frameGeometry().center() - anchor.frameGeometry().center()).manhattanLength(), 16);
    EXPECT_TRUE(anchor.screen()->availableGeometry().contains(window.frameGeometry()));
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->transientParent(), anchor.windowHandle());
    controller.close();
}

// The confirmations of what cannot be undone keep their buttons' order, the
// first one destructive, but Return (sent where the keyboard focus is, as a
// user's key press would be) answers Cancel.
TEST(DialogPresenter, ReturnAnswersCancelInTheIrreversibleConfirmations) {
    // Member by member: from braced items GCC 12 at -O2 warns, falsely, that
    // an item's path may be destroyed uninitialized.
    TrashPlan plan;
    plan.items.resize(2);
    plan.items[0].url = FileURL{"/home/ann", true};
    plan.items[0].safety = CleanupSafety::caution;
    plan.items[0].reason = "This is your home folder.";
    plan.items[1].url = FileURL{"/data/big.iso", false};
    const struct {
        const char* look;
        Confirmation confirmation;
        QString title;
        QStringList buttons;
        QString details;
    } cases[] = {
        // The warning names the item with its reason, then every item it moves.
        {"trash-warning",
         FileActions::trashConfirmation({{"/home/ann", true}, {"/data/big.iso", false}}, plan),
         "System File Warning",
         {"Delete Anyway", "Cancel"},
         // (Each name isolated between U+2068 and U+2069.)
         "This is your home folder. \u2014 \u2068ann\u2069\n\n\u2068ann\u2069\n\u2068"
         "big.iso\u2069\n\nNothing is deleted permanently. Items go to the Trash."},
        {"empty-trash", FileActions::emptyTrashConfirmation(), "Empty Trash?", {"Empty Trash", "Cancel"},
         "This empties the Trash across every mounted volume. This cannot be undone."},
    };
    QMainWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look);
        DialogPresenter presenter;
        std::optional<int> answer;
        presenter.confirm(c.confirmation, [&](int index) { answer = index; });
        QMessageBox* box = nullptr;
        // The question shows in the turn after it is asked.
        (void)QTest::qWaitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible()) box = found;
            }
            return box != nullptr;
        }, 5000);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), c.title);
        EXPECT_EQ(box->informativeText(), c.details);
        // Asked in the same order as before, the first button destructive.
        EXPECT_EQ(c.confirmation.buttons, c.buttons);
        ASSERT_EQ(box->buttons().size(), 2);
        QAbstractButton* destructive = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::DestructiveRole) destructive = button;
        }
        ASSERT_NE(destructive, nullptr);
        EXPECT_EQ(destructive->text(), c.buttons[0]);
        ASSERT_NE(box->defaultButton(), nullptr);
        EXPECT_EQ(box->defaultButton()->text(), "Cancel");
        keepPicture(*box, QString::fromLatin1(c.look) + "-light");
        box->setPalette(darkPalette());
        keepPicture(*box, QString::fromLatin1(c.look) + "-dark");
        QApplication::setActiveWindow(box);
        ASSERT_TRUE(QTest::qWaitForWindowActive(box));
        QWidget* focus = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box;
        QTest::keyClick(focus, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 2000));
        EXPECT_EQ(*answer, 1) << "Return chose " << c.buttons.value(*answer).toStdString();
    }
}

TEST(FileDrag, CarriesPercentEncodedUrls) {
    auto data = fileDragMimeData({{std::string("/tmp/a b\xff"), false}});
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toEncoded(), "file:///tmp/a%20b%FF");
}

TEST(FileDrag, PictureIsTheCachedIconElseThePlaceholder) {
    testing::TempDir dir;
    // A folder named as no folder: the placeholder (from the address alone)
    // is a file's icon, the loaded icon (from the disk) a folder's.
    const FileURL url{dir.path(), false};
    IconCache icons;

    const QPixmap placeholder = fileDragPixmap(url, icons);
    EXPECT_EQ(placeholder.deviceIndependentSize(), QSizeF(64, 64));
    EXPECT_EQ(placeholder.toImage(), icons.placeholderIcon(url, 64).toImage());
    EXPECT_TRUE(icons.cachedIcon(url, 64).isNull()) << "the drag must not load or fill the cache";

    const QPixmap loaded = icons.icon(url, 64);
    ASSERT_NE(loaded.toImage(), placeholder.toImage());
    EXPECT_EQ(fileDragPixmap(url, icons).cacheKey(), loaded.cacheKey());
    // The icon cached at another size is not the drag's.
    testing::TempDir otherDir;
    const FileURL other{otherDir.path(), false};
    (void)icons.icon(other, 16);
    EXPECT_EQ(fileDragPixmap(other, icons).toImage(), icons.placeholderIcon(other, 64).toImage());
}

}  // namespace
}  // namespace tarnwick
