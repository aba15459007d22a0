#include "Tarnwick/Views/Components/DialogPresenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QPointer>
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
#include "Tarnwick/Views/Components/DetailedConfirmation.h"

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

// A Trash question of nine names of 255 bytes: the dialog is no wider than
// the screen, and the full list is there on request, as plain text that can
// be selected and copied.
TEST(DialogPresenterTest, ALongQuestionFitsTheScreenAndKeepsItsDetails) {
    std::vector<FileURL> urls;
    TrashPlan plan;
    for (int i = 1; i <= 9; ++i) {
        urls.push_back(FileURL{"/d/<b>" + std::string(244, 'n') + "-000" + std::to_string(i), false});
        plan.items.push_back({urls.back(), CleanupSafety::caution, "This is a test reason."});
    }
    const Confirmation question = FileActions::trashConfirmation(urls, plan);
    ASSERT_EQ(question.detailLines.size(), 9);

    DialogPresenter presenter;
    std::vector<int> answers;
    presenter.confirm(question, [&](int chosen) { answers.push_back(chosen); });
    auto* dialog = openDialog<DetailedConfirmation>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    ASSERT_NE(dialog->detailsButton(), nullptr);
    EXPECT_EQ(dialog->detailsButton()->text(), QStringLiteral("Show Details\u2026"));
    // Nothing is laid out until the user asks.
    EXPECT_TRUE(dialog->detailsView()->isHidden());
    EXPECT_EQ(dialog->detailsView()->model(), nullptr);

    dialog->detailsButton()->click();
    EXPECT_EQ(dialog->detailsButton()->text(), QStringLiteral("Hide Details\u2026"));
    ASSERT_NE(dialog->detailsView()->model(), nullptr);
    EXPECT_EQ(dialog->detailsView()->model()->rowCount(), 9);
    EXPECT_EQ(dialog->detailsView()->model()->index(0, 0).data().toString(), question.detailLines[0]);
    QTest::keySequence(dialog->detailsView(), QKeySequence::SelectAll);
    EXPECT_EQ(dialog->selectedText(), question.detailLines.join('\n'));  // "<b>" is text
    QTest::keySequence(dialog->detailsView(), QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), question.detailLines.join('\n'));

    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->width() > 0; }, 5000));
    EXPECT_LE(dialog->frameGeometry().width(), dialog->screen()->availableGeometry().width());
    // The warning's default is Cancel: Return answers it.
    QTest::keyClick(dialog, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty(); }, 5000));
    EXPECT_EQ(answers, std::vector<int>{1});
}

// The keys and buttons of a question with details answer as a message box's
// do, exactly once.
TEST(DialogPresenterTest, AQuestionWithDetailsAnswersByKeyAndButton) {
    Confirmation question{QStringLiteral("Move 9 items to Trash?"), QStringLiteral("f0"),
                          {QStringLiteral("Move to Trash"), QStringLiteral("Cancel")}, 0, -1,
                          AlertStyle::informational};
    for (int i = 0; i < 9; ++i) question.detailLines << QStringLiteral("f%1").arg(i);
    struct Case {
        const char* name;
        std::function<void(DetailedConfirmation*)> act;
        int answer;
    };
    const Case cases[] = {
        {"Return", [](DetailedConfirmation* d) { QTest::keyClick(d, Qt::Key_Return); }, 0},
        {"Escape", [](DetailedConfirmation* d) { QTest::keyClick(d, Qt::Key_Escape); }, 1},
        {"close", [](DetailedConfirmation* d) { d->close(); }, 1},
        {"Cancel button", [](DetailedConfirmation* d) { d->answerButtons()[1]->click(); }, 1},
        {"Move button", [](DetailedConfirmation* d) { d->answerButtons()[0]->click(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogPresenter presenter;
        std::vector<int> answers;
        presenter.confirm(question, [&](int chosen) { answers.push_back(chosen); });
        auto* dialog = openDialog<DetailedConfirmation>();
        ASSERT_NE(dialog, nullptr);
        QPointer<DetailedConfirmation> guard(dialog);
        c.act(dialog);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.empty() && guard.isNull(); }, 5000));
        EXPECT_EQ(answers, std::vector<int>{c.answer});
    }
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
