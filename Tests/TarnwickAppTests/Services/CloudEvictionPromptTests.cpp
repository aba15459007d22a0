/*
 * Checks the question asked before downloaded copies are removed, first its wording and then the
 * way its answer comes back. The texts are compared on a Confirmation built without showing
 * anything. The answers go through a scripted presenter and reach the callback later, from the
 * event loop.
 */
#include "Tarnwick/Services/CloudEvictionPrompt.h"

#include <gtest/gtest.h>

#include <QTest>

#include "AppSupport/FakePresenter.h"

namespace tarnwick {
namespace {

// Follows directly on the formatted byte count, hence the leading space.
const std::string kSentence =
    " comes back on this computer. The files stay in the cloud and will download again the next "
    "time they are opened. Nothing is deleted.";

TEST(CloudEvictionPrompt, Texts) {
    struct Case {
        int items;
        std::int64_t bytes;
        int notCurrent;
        QString title;
        std::string body;
    };
    // One item drops the number from the title, while zero takes the plural. The note about items
    // that can't be removed appears only for a positive count, so -1 adds nothing, and it agrees
    // in number with its own count, not with the number of items.
    const std::vector<Case> cases = {
        {1, 0, 0, "Remove Download?", "0 bytes" + kSentence},
        {3, 0, 1, "Remove 3 Downloads?",
         "0 bytes" + kSentence +
             "\n\n1 item can't be removed because the local copy isn't the current download."},
        {0, 0, -1, "Remove 0 Downloads?", "0 bytes" + kSentence},
        {2, 0, 2, "Remove 2 Downloads?",
         "0 bytes" + kSentence +
             "\n\n2 items can't be removed because the local copy isn't the current download."},
    };
    for (const Case& item : cases) {
        Confirmation question = CloudEvictionPrompt::confirmation(item.items, item.bytes, item.notCurrent);
        EXPECT_EQ(question.title, item.title);
        EXPECT_EQ(question.message.toStdString(), item.body);
        EXPECT_EQ(question.buttons, (QStringList{"Remove Download", "Cancel"}));
    }
    // The message has no closing full stop; the dialog text above adds one.
    EXPECT_EQ(CloudEvictionConfirmation::notCurrentMessage(0),
              "0 items can't be removed because the local copy isn't the current download");
    // The space in the seven characters compared rules out "1 items".
    EXPECT_EQ(CloudEvictionConfirmation::notCurrentMessage(1).substr(0, 7), "1 item ");
}

TEST(CloudEvictionPrompt, AnswersTrueOnlyForTheFirstButton) {
    auto presenter = std::make_shared<testing::FakePresenter>();
    std::vector<bool> answers;
    // Two scripted buttons serve the first two calls. The third has no presenter to ask and still
    // gets an answer, false, so a caller isn't left waiting.
    presenter->script({0, 1});
    CloudEvictionPrompt::confirm(presenter, 1, 10, 0, [&](bool yes) { answers.push_back(yes); });
    CloudEvictionPrompt::confirm(presenter, 1, 10, 0, [&](bool yes) { answers.push_back(yes); });
    CloudEvictionPrompt::confirm(nullptr, 1, 10, 0, [&](bool yes) { answers.push_back(yes); });
    EXPECT_TRUE(answers.empty());  // never from within the call
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 2000));
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
}

}  // namespace
}  // namespace tarnwick
