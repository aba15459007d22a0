/*
 * Checks the presenter that stands in for real dialogs in the tests: a question is recorded when
 * it is asked, and its callback runs only once deliver() is called. Scripted answers are used up
 * in the order of the questions, so here 1 goes to the confirmation and the path to the folder
 * choice.
 */
#include "AppSupport/FakePresenter.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using testing::FakePresenter;

TEST(FakePresenterTest, RecordsRequestsAndAnswersFromTheScriptLater) {
    FakePresenter presenter;
    presenter.script({1, std::optional<std::string>("/home/u/Projects")});
    std::vector<int> chosen;
    std::optional<std::string> folder;
    presenter.confirm({QStringLiteral("Title"), QStringLiteral("Text"),
                       {QStringLiteral("OK"), QStringLiteral("Cancel")}, 0},
                      [&](int index) { chosen.push_back(index); });
    presenter.chooseFolder({QStringLiteral("Pick"), {}, QStringLiteral("Scan"), {}},
                           [&](std::optional<std::string> path) { folder = path; });
    bool alerted = false;
    presenter.alert({QStringLiteral("Done"), {}, {}}, [&] { alerted = true; });
    EXPECT_TRUE(chosen.empty());  // never within the call

    FakePresenter::deliver();
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(folder, "/home/u/Projects");
    EXPECT_FALSE(alerted);  // not scripted: waits
    ASSERT_EQ(presenter.requests().size(), 3u);
    EXPECT_EQ(presenter.requests()[0].buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_EQ(presenter.requests()[0].defaultButton, 0);
    EXPECT_EQ(presenter.requests()[2].kind, FakePresenter::Request::Kind::alert);

    // The alert found the script used up, so the test answers it by hand. After that nothing is
    // waiting, and a second attempt answers false.
    EXPECT_TRUE(presenter.answerPending(0));
    FakePresenter::deliver();
    EXPECT_TRUE(alerted);
    EXPECT_FALSE(presenter.answerPending(0));
}

}  // namespace
}  // namespace tarnwick
