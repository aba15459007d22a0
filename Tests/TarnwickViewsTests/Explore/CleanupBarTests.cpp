// The cleanup bar and its review list, over a quiet model whose Trash action
// the test answers later.
#include "Tarnwick/Views/Explore/CleanupBar.h"

#include <QPushButton>
#include <QTest>

#include "Tarnwick/Views/Components/Popover.h"
#include "Tarnwick/Views/Components/TintedButton.h"
#include "Tarnwick/Views/Explore/ExploreView.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickViewsTests/Explore/ExploreFixture.h"

namespace tarnwick::testing {
namespace {

class CleanupBarTest : public ExploreFixture {
  public:
    CleanupBarTest() {
        TreeBuilder b("/r");
        b.file("docs/a.txt", 1'000'000, {.allocatedSize = 1'000'000});
        b.file("docs/b.txt", 500'000, {.allocatedSize = 500'000});
        b.file("c.bin", 2'000'000, {.allocatedSize = 2'000'000});
        adopt(b);
    }

    // The review list's rows: name and size texts.
    static std::vector<std::pair<QString, QString>> rows(const ReviewQueueModel& list) {
        // Reads through the model's roles instead of the painted list, so tests can compare texts
        // without showing the popover.
        std::vector<std::pair<QString, QString>> result;
        for (int row = 0; row < list.rowCount(); ++row) {
            const QModelIndex index = list.index(row);
            result.emplace_back(index.data().toString(),
                                index.data(ReviewQueueModel::sizeRole).toString());
        }
        return result;
    }
};

TEST_F(CleanupBarTest, SummaryCountsDeduplicatedPaths) {
    CleanupBar bar(*model, nullptr);
    model->cleanup().enqueue(node("c.bin"));
    EXPECT_EQ(bar.summaryText(), QStringLiteral("1 item \u00B7 2 MB queued for reclaim"));
    model->cleanup().enqueue(node("docs/a.txt"));
    EXPECT_EQ(bar.summaryText(), QStringLiteral("2 items \u00B7 3 MB queued for reclaim"));

    // A folder and a file inside it count once in the bar, twice in the list.
    model->cleanup().clearQueue();
    // docs already holds the 1,000,000 bytes of a.txt, so queuing both still gives 1,500,000 bytes
    // and one item. Adding the sizes per entry would give 2.5 MB.
    model->cleanup().enqueue(node("docs"));
    model->cleanup().enqueue(node("docs/a.txt"));
    EXPECT_EQ(bar.summaryText(), QStringLiteral("1 item \u00B7 ") +
                                     QString::fromStdString(ByteFormatter::string(1'500'000)) +
                                     QStringLiteral(" queued for reclaim"));
    ReviewPopover review(*model, nullptr);
    EXPECT_EQ(review.rows()->rowCount(), 2);
}

TEST_F(CleanupBarTest, ReviewListsNodesThenWaitingPathsSortedWithoutSize) {
    // The two nodes keep the order they were queued in. The two paths are passed with zeta first
    // and must come out with alpha first, which shows that the waiting part is sorted.
    model->cleanup().enqueue(node("c.bin"));
    model->cleanup().enqueue(node("docs/b.txt"));
    model->cleanup().enqueueURLs({FileURL{"/zeta/late", false}, FileURL{"/alpha/early", false}});
    ReviewPopover review(*model, nullptr);
    const std::vector<std::pair<QString, QString>> expected = {
        {"c.bin", "2 MB"}, {"b.txt", "500 KB"}, {"early", ""}, {"late", ""}};
    EXPECT_EQ(rows(*review.rows()), expected);
    // The waiting paths have no known size, so the total of 2.5 MB is only a lower bound and the
    // text has to say so.
    EXPECT_TRUE(review.summaryText().startsWith(QStringLiteral("at least ")));

    // Each row's remove button takes its own item out.
    review.rows()->remove(2);
    EXPECT_EQ(model->cleanup().pendingURLs(), TextSet{"/zeta/late"});
    review.rows()->remove(0);
    EXPECT_EQ(model->cleanup().queue(), NodeList{node("docs/b.txt")});
    EXPECT_EQ(review.rows()->rowCount(), 2);
}

// A queued folder's row reads what moving it frees now: a file moved from it
// meanwhile no longer counts.
TEST_F(CleanupBarTest, AQueuedFoldersRowReadsWhatIsLeftInIt) {
    model->cleanup().enqueue(node("docs"));
    ReviewPopover review(*model, nullptr);
    // An assertion that stops the test: the later 500 KB means something only if the row started
    // at the full 1.5 MB.
    ASSERT_EQ(rows(*review.rows()), (std::vector<std::pair<QString, QString>>{{"docs", "1.5 MB"}}));
    // Only the file is moved, by a direct call to the model, while its folder stays queued.
    model->trash(node("docs/a.txt"));
    answerTrash();
    settle();
    // The adopted tree is const, so the move shows up in the model's set of removed nodes. The
    // row's new size is 1.5 MB less the 1 MB recorded there.
    ASSERT_TRUE(model->cleanup().removedNodes().containsExactly(*node("docs/a.txt")));
    EXPECT_EQ(rows(*review.rows()), (std::vector<std::pair<QString, QString>>{{"docs", "500 KB"}}));
}

TEST_F(CleanupBarTest, RemoveButtonOfARowIsHitAndCarriesItsHelpText) {
    model->cleanup().enqueue(node("c.bin"));
    model->cleanup().enqueue(node("docs/b.txt"));
    ReviewPopover review(*model, nullptr);
    // The list needs a layout before visualRect can give a usable rectangle.
    review.show();
    QListView* list = review.list();
    const QRect first = list->visualRect(review.rows()->index(0));
    // The button's place is computed from the row's rectangle, which is in viewport coordinates.
    // That is why both clicks go to the viewport and not to a button widget.
    const QPoint button = ReviewRowDelegate::removeButtonRect(first).center();
    // Clicks 40 pixels in from the row's left edge first. Nothing is removed by it, so the button
    // point computed above still belongs to c.bin for the second click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      QPoint(first.left() + 40, first.center().y()));
    EXPECT_EQ(model->cleanup().queue().size(), 2u);  // a click on the row itself removes nothing
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button);
    EXPECT_EQ(model->cleanup().queue(), NodeList{node("docs/b.txt")});
}

TEST_F(CleanupBarTest, MoveToTrashShowsTheBusyFaceUntilTheModelReportsTheEnd) {
    model->cleanup().enqueue(node("c.bin"));
    model->cleanup().enqueue(node("docs/a.txt"));
    CleanupBar bar(*model, nullptr);
    bar.trashButton()->click();
    // Both queued items travel in one request, and it arrives within the click, so no waiting is
    // needed here.
    ASSERT_EQ(trashRequests.size(), 1u);
    EXPECT_TRUE(bar.isWorking());
    EXPECT_TRUE(bar.trashButton()->isBusy());
    EXPECT_FALSE(bar.trashButton()->isEnabled());
    bar.trashButton()->click();  // disabled: no second request
    EXPECT_EQ(trashRequests.size(), 1u);
    // Only the Trash button is locked during the move; the list can still be reviewed or cleared.
    EXPECT_TRUE(bar.reviewButton()->isEnabled());
    EXPECT_TRUE(bar.clearButton()->isEnabled());

    // Declined: the items stay and the bar is ready again.
    answerTrash(true);
    EXPECT_FALSE(bar.isWorking());
    EXPECT_FALSE(bar.trashButton()->isBusy());
    EXPECT_TRUE(bar.trashButton()->isEnabled());
    EXPECT_EQ(bar.trashButton()->faceText(), QStringLiteral("Move to Trash"));
    EXPECT_EQ(model->cleanup().queue().size(), 2u);
}

TEST_F(CleanupBarTest, ClearAsksNothingAndDuringAMoveRemovesTheBarWhoseLateEndTouchesNothing) {
    ExploreView view(context, exploreParts());
    view.show();
    model->cleanup().enqueue(node("c.bin"));
    // The bar is created by the result layout as soon as the queue has an item. The layout owns
    // its lifetime, so the test holds only a plain pointer.
    CleanupBar* bar = view.resultLayout()->cleanupBar();
    ASSERT_NE(bar, nullptr);
    bar->trashButton()->click();
    ASSERT_EQ(trashAnswers.size(), 1u);
    // A QPointer turns null when its object is destroyed, which lets the test prove the deletion
    // without touching a dead bar.
    QPointer<CleanupBar> watched = bar;
    bar->clearButton()->click();
    // An empty request list means that no confirmation was put to the presenter.
    EXPECT_TRUE(presenter->requests().empty());
    EXPECT_TRUE(model->cleanup().queue().empty());
    EXPECT_EQ(view.resultLayout()->cleanupBar(), nullptr);
    // The layout forgets the bar at once, but the object itself goes with a deferred delete. No
    // event loop runs in the test body, so that event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    // The move ends after the bar is gone (the sanitizer build catches a touch).
    answerTrash();
    // The queue was emptied before the answer, yet the banner still counts the one URL the request
    // carried.
    EXPECT_EQ(model->cleanup().banner(), "1 item moved to Trash. Rescan to refresh.");
}

TEST_F(CleanupBarTest, TheBarStaysWhenItemsAreLeftAfterAMove) {
    ExploreView view(context, exploreParts());
    view.show();
    model->cleanup().enqueue(node("c.bin"));
    CleanupBar* bar = view.resultLayout()->cleanupBar();
    bar->trashButton()->click();
    // The request took its list at the click, so this file is not part of the move and must
    // survive its end.
    model->cleanup().enqueue(node("docs/a.txt"));  // queued while the move runs
    // The answer is called while it still sits in the vector, so the vector may be cleared only
    // afterwards.
    trashAnswers.front()(TrashResult{.succeeded = {FileURL{"/r/c.bin", false}}});
    trashAnswers.clear();
    // The same pointer shows that the bar was kept, not replaced by a new one. Its text now covers
    // only a.txt, 1 MB.
    EXPECT_EQ(view.resultLayout()->cleanupBar(), bar);
    EXPECT_FALSE(bar->isWorking());
    EXPECT_TRUE(bar->trashButton()->isEnabled());
    EXPECT_EQ(bar->summaryText(), QStringLiteral("1 item \u00B7 1 MB queued for reclaim"));
}

TEST_F(CleanupBarTest, ReviewTogglesThePopoverAndAClickOnReviewClosesIt) {
    ExploreView view(context, exploreParts());
    view.resize(900, 600);
    view.show();
    // Opening a popup and mapping global positions need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    model->cleanup().enqueue(node("c.bin"));
    CleanupBar* bar = view.resultLayout()->cleanupBar();
    // Lets the layout place the new bar, since the click below aims at the centre of the button's
    // current rectangle.
    QCoreApplication::processEvents();
    QTest::mouseClick(bar->reviewButton(), Qt::LeftButton);
    ASSERT_TRUE(bar->showsReview());
    ASSERT_NE(bar->popover(), nullptr);
    EXPECT_TRUE(bar->popover()->isVisible());
    // The press on "Review" lands outside the popup: it closes it, and the
    // press is not replayed to the button, which would open it again.
    const QPoint onButton = bar->popover()->mapFromGlobal(
        bar->reviewButton()->mapToGlobal(bar->reviewButton()->rect().center()));
    // An open popup receives mouse presses made outside it, so the click is sent to the popover
    // with the button's centre translated into the popover's coordinates.
    QTest::mouseClick(bar->popover(), Qt::LeftButton, {}, onButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar->showsReview());
    // The popover may already be destroyed or merely hidden; either counts as closed.
    EXPECT_TRUE(bar->popover() == nullptr || !bar->popover()->isVisible());
}

}  // namespace
}  // namespace tarnwick::testing
