// File icons: the cached icon at once, the placeholder then the real icon,
// and after a change of address neither the old icon nor its late result.
#include "Tarnwick/Views/Components/FileIconView.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "AppSupport/BackgroundDrain.h"
#include "Support/TempDir.h"
#include "Tarnwick/Models/IconCache.h"

namespace tarnwick {
namespace {

template <typename Condition>
bool waitFor(Condition condition) {
    for (int i = 0; i < 500 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

bool sameImage(const QPixmap& a, const QPixmap& b) { return a.toImage() == b.toImage(); }

class FileIconViewTest : public ::testing::Test {
  protected:
    FileIconViewTest() {
        // A folder addressed as a plain file: its placeholder (from the name)
        // is the generic data icon, its real icon the folder's.
        QDir(QString::fromStdString(dir.path())).mkdir("Stuff");
        QDir(QString::fromStdString(dir.path())).mkdir("Other");
        stuff = FileURL{dir.path() + "/Stuff", false};
        other = FileURL{dir.path() + "/Other", false};
    }

    testing::TempDir dir;
    IconCache cache;
    FileURL stuff;
    FileURL other;
};

TEST_F(FileIconViewTest, CachedIconShowsOnTheFirstDrawing) {
    const QPixmap real = cache.icon(stuff, 32);
    FileIconView view(stuff, 32, &cache);
    EXPECT_TRUE(sameImage(view.currentImage(), real));
}

TEST_F(FileIconViewTest, UncachedShowsThePlaceholderThenTheRealIcon) {
    FileIconView view(stuff, 32, &cache);
    const QPixmap placeholder = cache.placeholderIcon(stuff, 32);
    EXPECT_TRUE(sameImage(view.currentImage(), placeholder));
    view.show();
    ASSERT_TRUE(waitFor([&] { return !cache.cachedIcon(stuff, 32).isNull(); }));
    EXPECT_TRUE(sameImage(view.currentImage(), cache.cachedIcon(stuff, 32)));
    EXPECT_FALSE(sameImage(view.currentImage(), placeholder));
}

TEST_F(FileIconViewTest, AfterAnAddressChangeTheOldIconAndItsLateResultNeverShow) {
    // The other folder is cached, so its answer comes back before the load of
    // the first finishes: that load's result arrives late.
    const QPixmap otherReal = cache.icon(other, 32);
    const QPixmap file = cache.placeholderIcon(FileURL{dir.path() + "/note", false}, 32);
    FileIconView view(stuff, 32, &cache);
    view.show();
    view.setUrl(FileURL{dir.path() + "/note", false});  // no such file: its placeholder
    EXPECT_TRUE(sameImage(view.currentImage(), file));
    view.setUrl(other);
    EXPECT_TRUE(sameImage(view.currentImage(), otherReal));
    ASSERT_TRUE(waitFor([&] { return !cache.cachedIcon(stuff, 32).isNull(); }));
    EXPECT_TRUE(sameImage(view.currentImage(), otherReal));

    // A resolved icon stays with its own path: going back shows it again.
    view.setUrl(stuff);
    EXPECT_TRUE(sameImage(view.currentImage(), cache.cachedIcon(stuff, 32)));
}

TEST_F(FileIconViewTest, SizeChangeResolvesFromTheCacheAtTheNewSize) {
    FileIconView view(stuff, 32, &cache);
    view.show();
    ASSERT_TRUE(waitFor([&] { return !cache.cachedIcon(stuff, 32).isNull(); }));
    view.setIconSize(16);
    EXPECT_TRUE(sameImage(view.currentImage(), cache.placeholderIcon(stuff, 16)));
    ASSERT_TRUE(waitFor([&] { return !cache.cachedIcon(stuff, 16).isNull(); }));
    EXPECT_TRUE(sameImage(view.currentImage(), cache.cachedIcon(stuff, 16)));
}

TEST_F(FileIconViewTest, DelegateLoadsReportThePathOnce) {
    FileIconRequests requests(cache);
    QSignalSpy resolved(&requests, &FileIconRequests::iconResolved);
    requests.request(stuff, 16);
    requests.request(stuff, 16);  // already loading
    ASSERT_TRUE(waitFor([&] { return resolved.count() >= 1; }));
    ASSERT_TRUE(testing::drainBackgroundWork());  // a second load would have answered
    ASSERT_EQ(resolved.count(), 1);
    EXPECT_EQ(resolved.at(0).at(0).toByteArray().toStdString(), stuff.path);
    EXPECT_FALSE(cache.cachedIcon(stuff, 16).isNull());
    requests.request(stuff, 16);  // cached now: nothing to load
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_EQ(resolved.count(), 1);
}

}  // namespace
}  // namespace tarnwick
