#include "Tarnwick/Views/Components/DialogPresenter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "AppSupport/BackgroundDrain.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Views/Components/DetailedConfirmation.h"
#include "TarnwickCore/Platform/KnownFolder.h"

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

// Shows `window` as the active window, as the application's is when it asks.
bool showActive(QMainWindow& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

TEST(DialogPresenterTest, ConfirmationIsWindowModalOnTheActiveWindowAndAnswersOnce) {
    QMainWindow window;
    ASSERT_TRUE(showActive(window));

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

// The box is made when asked and shows in the next turn, so that its making
// and its first layout and paint hold the window in two frames, not one. Once
// shown it has the focus on its default button and answers Return with it.
TEST(DialogPresenterTest, AQuestionShowsInTheNextTurnAndAnswersReturnWithItsDefault) {
    QMainWindow window;
    ASSERT_TRUE(showActive(window));

    DialogPresenter presenter;
    std::vector<int> answers;
    presenter.confirm({QStringLiteral("Move \"Reports\" to the Trash?"), QStringLiteral("200 items"),
                       {QStringLiteral("Cancel"), QStringLiteral("Move to Trash")}, 1, 0,
                       AlertStyle::warning, 1},
                      [&](int chosen) { answers.push_back(chosen); });
    const QList<QMessageBox*> made = window.findChildren<QMessageBox*>();
    ASSERT_EQ(made.size(), 1);
    EXPECT_FALSE(made.front()->isVisible());

    auto* box = openDialog<QMessageBox>();
    ASSERT_EQ(box, made.front());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeModalWidget() == box; }, 5000));
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Move to Trash"));
    QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, Qt::Key_Return);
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
    // Copy gives the paths ("<b>" is text), not the lines as shown.
    EXPECT_EQ(dialog->selectedText(), question.detailPaths.join('\n'));
    QSignalSpy copied(dialog, &DetailedConfirmation::copied);
    QTest::keySequence(dialog->detailsView(), QKeySequence::Copy);
    ASSERT_TRUE(copied.wait(5000));
    EXPECT_EQ(QApplication::clipboard()->text(), question.detailPaths.join('\n'));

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

// Copy gives the selected items one path a line, as Copy Path writes them:
// none of the marks that keep a name apart on screen (the isolates, "~"),
// no folder's count, in list order however the rows were picked; the last
// Copy asked is the one on the clipboard.
TEST(DialogPresenterTest, CopyGivesThePathsOfTheSelectedLinesOneALine) {
    const KnownFolder home{"/home/ann", "/home/ann"};
    std::vector<FileURL> urls;
    for (int i = 0; i < 12; ++i) {
        urls.push_back(FileURL{"/home/ann/d/f" + std::to_string(i), i == 4,
                               i == 4 ? std::optional<std::int64_t>(3) : std::nullopt});
    }
    TrashPlan plan;
    for (const FileURL& url : urls) plan.items.push_back({url, CleanupSafety::safe, std::nullopt});
    const Confirmation question = FileActions::trashConfirmation(urls, plan, home);
    ASSERT_EQ(question.detailLines.size(), 12);
    ASSERT_TRUE(question.detailLines[4].contains(QStringLiteral("(a folder holding 3 files)")));

    DetailedConfirmation dialog(question);
    dialog.show();
    dialog.setDetailsShown(true);
    QAbstractItemView* view = dialog.detailsView();
    QItemSelectionModel* selection = view->selectionModel();
    ASSERT_NE(selection, nullptr);
    const auto row = [view](int r) { return view->model()->index(r, 0); };
    // Picked out of order, one range covering another.
    selection->select(row(9), QItemSelectionModel::Select);
    selection->select(QItemSelection(row(3), row(5)), QItemSelectionModel::Select);
    selection->select(QItemSelection(row(4), row(4)), QItemSelectionModel::Select);
    selection->select(row(0), QItemSelectionModel::Select);
    const QString expected = QStringLiteral("/home/ann/d/f0\n/home/ann/d/f3\n/home/ann/d/f4\n/home/ann/d/f5\n"
                                            "/home/ann/d/f9");
    EXPECT_EQ(dialog.selectedText(), expected);
    QSignalSpy copied(&dialog, &DetailedConfirmation::copied);
    view->setFocus();
    QTest::keySequence(view, QKeySequence::Copy);
    ASSERT_TRUE(copied.wait(5000));
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // Two copies in a row: the second one's text stays.
    QTest::keySequence(view, QKeySequence::Copy);
    QTest::keySequence(view, QKeySequence::SelectAll);
    QTest::keySequence(view, QKeySequence::Copy);
    QStringList all;
    for (const FileURL& url : urls) all << QString::fromStdString(url.path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return copied.size() >= 2; }, 5000));
    EXPECT_EQ(QApplication::clipboard()->text(), all.join('\n'));
    EXPECT_FALSE(QApplication::clipboard()->text().contains(QChar(0x2068)));
    EXPECT_FALSE(QApplication::clipboard()->text().contains(QStringLiteral("holding")));
}

// The rows a selection covers, each once, in row order, whatever the order
// and overlap of its ranges; rows past the end are none.
TEST(DialogPresenterTest, JoinedRowsTakesEachSelectedRowOnceInOrder) {
    const QStringList texts{"a", "b", "c", "d", "e"};
    struct Case {
        const char* name;
        DetailedConfirmation::RowRanges ranges;
        QString joined;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"all", {{0, 4}}, "a\nb\nc\nd\ne"},
        {"out of order", {{3, 3}, {0, 1}}, "a\nb\nd"},
        {"overlapping", {{1, 3}, {2, 4}, {0, 2}}, "a\nb\nc\nd\ne"},
        {"nested", {{0, 4}, {2, 2}}, "a\nb\nc\nd\ne"},
        {"past the end", {{3, 9}}, "d\ne"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DetailedConfirmation::joinedRows(texts, c.ranges), c.joined);
    }
    // Empty texts keep their lines.
    EXPECT_EQ(DetailedConfirmation::joinedRows({"", "x", ""}, {{0, 2}}), QStringLiteral("\nx\n"));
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
