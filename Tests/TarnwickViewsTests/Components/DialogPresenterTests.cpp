#include "Tarnwick/Views/Components/DialogPresenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

#include "AppSupport/BackgroundDrain.h"
#include "Tarnwick/Services/FileActions.h"

namespace tarnwick {
namespace {

template <typename Dialog>
Dialog* openDialog() {
    Dialog* found = nullptr;
    // The caller checks what was found.
    (void)QTest::qWaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<Dialog*>(widget); dialog && dialog->isVisible()) {
                found = dialog;
            }
        }
        return found != nullptr;
    }, 5000);
    return found;
}

TEST(DialogPresenterTest, ConfirmationIsWindowModalOnTheActiveWindowAndAnswersOnce) {
    QMainWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    DialogPresenter presenter;
    std::vector<int> answers;
    presenter.confirm({QStringLiteral("Move 3 items to the Trash?"), QStringLiteral("Details"),
                       {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")}, 0, -1,
                       AlertStyle::warning},
                      [&](int chosen) { answers.push_back(chosen); });
    EXPECT_TRUE(answers.empty());  // returns at once

    auto* box = openDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), &window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QStringLiteral("Move 3 items to the Trash?"));
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Move to Trash"));
    box->escapeButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000));
    EXPECT_EQ(answers, std::vector<int>{1});
}

TEST(DialogPresenterTest, TitleAndMessageArePlainText) {
    // File names travel in both; Qt would otherwise guess rich text from "<b>".
    DialogPresenter presenter;
    std::vector<int> answers;
    presenter.confirm({QStringLiteral("Move \"<b>bold name.bin\" to Trash?"),
                       QStringLiteral("<b>bold name.bin\n<i>other</i>"),
                       {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")}, 0, -1,
                       AlertStyle::informational},
                      [&](int chosen) { answers.push_back(chosen); });
    auto* box = openDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    int shown = 0;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().contains(QStringLiteral("<b>bold name.bin"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
            ++shown;
        }
    }
    EXPECT_EQ(shown, 2);  // the title and the message
    box->escapeButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000));
}

// A Trash question of nine names of 255 bytes: the box is no wider than the
// screen, and the full list is there on request, as plain text.
TEST(DialogPresenterTest, ALongQuestionFitsTheScreenAndKeepsItsDetails) {
    std::vector<FileURL> urls;
    TrashPlan plan;
    for (int i = 1; i <= 9; ++i) {
        urls.push_back(FileURL{"/d/<b>" + std::string(244, 'n') + "-000" + std::to_string(i), false});
        plan.items.push_back({urls.back(), CleanupSafety::caution, "This is a test reason."});
    }
    const Confirmation question = FileActions::trashConfirmation(urls, plan);
    ASSERT_FALSE(question.detailedText.isEmpty());

    DialogPresenter presenter;
    std::vector<int> answers;
    presenter.confirm(question, [&](int chosen) { answers.push_back(chosen); });
    auto* box = openDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->detailedText(), question.detailedText);
    auto* details = box->findChild<QTextEdit*>();
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->toPlainText(), question.detailedText);  // "<b>" is text
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->width() > 0; }, 5000));
    EXPECT_LE(box->frameGeometry().width(), box->screen()->availableGeometry().width());
    box->escapeButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000));
    EXPECT_EQ(answers, std::vector<int>{1});
}

TEST(DialogPresenterTest, WithoutAnActiveWindowTheAlertIsApplicationModal) {
    DialogPresenter presenter;
    bool dismissed = false;
    presenter.alert({QStringLiteral("Couldn't scan"), QStringLiteral("No such folder"), {},
                     AlertStyle::critical},
                    [&] { dismissed = true; });
    auto* box = openDialog<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), QStringLiteral("OK"));
    box->buttons()[0]->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dismissed; }, 5000));
}

TEST(DialogPresenterTest, FolderPanelAnswersNoneWhenCancelled) {
    DialogPresenter presenter;
    int calls = 0;
    std::optional<std::string> answer = std::string("unset");
    presenter.chooseFolder({QStringLiteral("Choose a Folder to Scan"), {}, QStringLiteral("Scan"), {}},
                           [&](std::optional<std::string> path) {
                               ++calls;
                               answer = path;
                           });
    auto* dialog = openDialog<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->reject();
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
    testing::runQueuedCalls();  // a second answer would be queued before it
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace tarnwick
