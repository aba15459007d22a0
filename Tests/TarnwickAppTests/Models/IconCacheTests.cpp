#include "Tarnwick/Models/IconCache.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "AppSupport/BackgroundDrain.h"

namespace tarnwick {
namespace {

TEST(IconCacheTest, KeyTexts) {
    struct Case {
        FileURL url;
        double size;
        const char* key;
    };
    // The key joins path and size, the size with one decimal. A folder gives the same key with or
    // without its trailing slash, so it is not cached twice, while the root keeps its only slash.
    const Case cases[] = {
        {{"/a/b.txt", false}, 16, "/a/b.txt|16.0"},
        {{"/a/b.txt", false}, 18.5, "/a/b.txt|18.5"},
        {{"/a/dir/", true}, 32, "/a/dir|32.0"},
        {{"/a/dir", true}, 32, "/a/dir|32.0"},
        {{"/", true}, 64, "/|64.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IconCache::key(c.url, c.size), QString::fromUtf8(c.key));
    }
}

// True as soon as one pixel is not fully transparent. A null pixmap has no rows to visit and gives
// false, so an icon that was never drawn fails the check too.
bool hasVisiblePixels(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) return true;
        }
    }
    return false;
}

TEST(IconCacheTest, FolderPdfAndUnknownIconsAreDrawnOffscreen) {
    IconCache cache;
    struct Case {
        FileURL url;
        const char* iconName;
    };
    // None of these paths exists, so the names can come only from the path text and the folder
    // flag.
    const Case cases[] = {
        {{"/no/such/folder/", true}, "folder"},
        {{"/no/such/report.pdf", false}, "application-pdf"},
        {{"/no/such/blob", false}, "application-octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.path);
        EXPECT_EQ(IconCache::placeholderNames(c.url).name, QString::fromUtf8(c.iconName));
        const QPixmap pixmap = cache.icon(c.url, 32);
        EXPECT_EQ(pixmap.size(), QSize(32, 32));
        EXPECT_TRUE(hasVisiblePixels(pixmap));
        EXPECT_FALSE(IconCache::themeIcon(IconCache::placeholderNames(c.url)).isNull());
    }
}

TEST(IconCacheTest, SecondRequestGivesTheSamePixmapAndSizesAreSeparate) {
    testing::TempDir dir;
    dir.write("notes.txt", "hello");
    IconCache cache;
    const FileURL url{dir / "notes.txt", false};
    // A pure lookup: it answers with a null pixmap and draws nothing.
    EXPECT_TRUE(cache.cachedIcon(url, 16).isNull());

    const QPixmap first = cache.icon(url, 16);
    const QPixmap again = cache.icon(url, 16);
    const QPixmap larger = cache.icon(url, 32);
    // Equal cache keys mean shared pixel data. An icon drawn a second time would look the same but
    // carry another key.
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(cache.cachedIcon(url, 16).cacheKey(), first.cacheKey());
    EXPECT_NE(larger.cacheKey(), first.cacheKey());
    EXPECT_EQ(larger.size(), QSize(32, 32));

    // Another path with the same icon shares the drawn pixmap.
    dir.write("more.txt", "x");
    EXPECT_EQ(cache.icon({dir / "more.txt", false}, 16).cacheKey(), first.cacheKey());
}

TEST(IconCacheTest, ThePlaceholderNeverTouchesTheCache) {
    IconCache cache;
    const FileURL url{"/no/such/photo.png", false};
    EXPECT_FALSE(cache.placeholderIcon(url, 16).isNull());
    EXPECT_TRUE(cache.cachedIcon(url, 16).isNull());
}

// A new page of rows draws each icon name once, not once per path: the
// placeholder is kept by icon name and size, and a path resolved to the
// same names shares it.
TEST(IconCacheTest, PlaceholdersAreKeptByIconNameAndSize) {
    IconCache cache;
    const QPixmap photo = cache.placeholderIcon({"/no/such/a.png", false}, 16);
    EXPECT_EQ(cache.placeholderIcon({"/elsewhere/b.png", false}, 16).cacheKey(), photo.cacheKey());
    EXPECT_NE(cache.placeholderIcon({"/elsewhere/b.png", false}, 32).cacheKey(), photo.cacheKey());
    EXPECT_NE(cache.placeholderIcon({"/elsewhere/b.txt", false}, 16).cacheKey(), photo.cacheKey());
    // Same path and size, but the folder flag outweighs the .png ending and gives another icon
    // name.
    EXPECT_NE(cache.placeholderIcon({"/elsewhere/b.png", true}, 16).cacheKey(), photo.cacheKey());
    EXPECT_TRUE(cache.cachedIcon({"/elsewhere/b.png", false}, 16).isNull());
    // No such file: resolved from its name, to the same picture.
    EXPECT_EQ(cache.icon({"/no/such/c.png", false}, 16).cacheKey(), photo.cacheKey());
}

TEST(IconCacheTest, AnExistingFolderWithoutTheFlagStillGetsTheFolderIcon) {
    testing::TempDir dir;
    dir.mkdir("sub.pdf");
    // lookUpNames() looks at the disk and finds a folder, whatever the name and flag say.
    // placeholderNames() goes by those two alone and so takes it for a PDF until the real lookup
    // is done.
    EXPECT_EQ(IconCache::lookUpNames({dir / "sub.pdf", false}).name, QStringLiteral("folder"));
    EXPECT_EQ(IconCache::placeholderNames({dir / "sub.pdf", false}).name,
              QStringLiteral("application-pdf"));
}

TEST(IconCacheTest, OverlappingResolvesAnswerTheFirstStoredImageLater) {
    testing::TempDir dir;
    dir.write("a.txt", "a");
    IconCache cache;
    const FileURL url{dir / "a.txt", false};
    std::vector<QPixmap> answers;
    cache.resolveIcon(url, 24, [&](QPixmap p) { answers.push_back(p); });
    // Asked for again before the first answer has arrived. Both callers must get the one stored
    // pixmap, or the same path would show two different copies.
    cache.resolveIcon(url, 24, [&](QPixmap p) { answers.push_back(p); });
    EXPECT_TRUE(answers.empty());  // never within the call

    // The wait runs the event loop, which is what lets the queued answers in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));
    EXPECT_EQ(answers[0].cacheKey(), answers[1].cacheKey());
    EXPECT_EQ(cache.cachedIcon(url, 24).cacheKey(), answers[0].cacheKey());

    // A cached icon also answers later, not within the call.
    bool answered = false;
    cache.resolveIcon(url, 24, [&](QPixmap p) {
        answered = true;
        EXPECT_EQ(p.cacheKey(), answers[0].cacheKey());
    });
    EXPECT_FALSE(answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
}

TEST(IconCacheTest, AResolveOutlivedByItsCacheNeverAnswers) {
    testing::TempDir dir;
    dir.write("a.txt", "a");
    bool answered = false;
    {
        // The cache dies at the end of this block, while its resolve may still be under way and
        // before the event loop has run. A callback made after that would come from a destroyed
        // cache.
        IconCache cache;
        cache.resolveIcon({dir / "a.txt", false}, 24, [&](QPixmap) { answered = true; });
    }
    // The resolve's work and what it queued have run: a late answer would be in.
    ASSERT_TRUE(testing::drainBackgroundWork());
    EXPECT_FALSE(answered);
}

TEST(IconCacheTest, PixmapsAreBoundedByTheirBytes) {
    // At 4 bytes a pixel this is 64 x 64 x 4 = 16,384 bytes, so storing a second pixmap of that
    // size has to push out the first.
    IconCache cache(64 * 64 * 4);  // room for one 64-pixel pixmap
    const FileURL folder{"/no/such/dir/", true};
    const FileURL file{"/no/such/file.bin", false};
    (void)cache.icon(folder, 64);
    (void)cache.icon(file, 64);
    EXPECT_TRUE(cache.cachedIcon(folder, 64).isNull());  // dropped for the newer one
    EXPECT_FALSE(cache.cachedIcon(file, 64).isNull());
    EXPECT_FALSE(cache.icon(folder, 64).isNull());  // drawn again
}


TEST(IconCacheApplicationTest, ABundlesIconFileIsReadOnceAndAMissingOneFallsBackToTheGenericIcon) {
    testing::TempDir dir;
    QImage red(128, 128, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const std::string iconPath = dir / "Editor.app/Contents/Resources/Editor.png";
    // QImage::save() creates no folders, so the bundle's have to exist before the icon is written.
    dir.mkdir("Editor.app/Contents/Resources");
    ASSERT_TRUE(red.save(QString::fromStdString(iconPath)));

    IconCache cache;
    EXPECT_TRUE(cache.cachedApplicationIcon(iconPath, 32).isNull());
    std::vector<QPixmap> answers;
    cache.resolveApplicationIcon(iconPath, 32, [&](QPixmap p) { answers.push_back(p); });
    cache.resolveApplicationIcon(std::string(dir / "Missing.app/x.icns"), 32,
                                 [&](QPixmap p) { answers.push_back(p); });
    // No icon file is given at all. The callback still has to run, since the wait below counts
    // three answers.
    cache.resolveApplicationIcon(std::nullopt, 32, [&](QPixmap p) { answers.push_back(p); });
    EXPECT_TRUE(answers.empty());  // never within the call
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 10000));

    const QPixmap own = cache.cachedApplicationIcon(iconPath, 32);
    ASSERT_FALSE(own.isNull());
    // A red centre shows that the bundle's own picture was scaled from 128 down to 32 pixels, and
    // that the generic icon was not used in its place.
    EXPECT_EQ(own.toImage().pixelColor(own.width() / 2, own.height() / 2), QColor(Qt::red));
    EXPECT_EQ(own.width(), 32);
    // The fallbacks are the generic application icon, never empty, and
    // cached per file and size.
    EXPECT_FALSE(cache.cachedApplicationIcon(std::string(dir / "Missing.app/x.icns"), 32).isNull());
    EXPECT_FALSE(cache.cachedApplicationIcon(std::nullopt, 32).isNull());
    // Only size 32 was resolved, so the same file at 64 is still unknown to the cache.
    EXPECT_TRUE(cache.cachedApplicationIcon(iconPath, 64).isNull());
}

}  // namespace
}  // namespace tarnwick
