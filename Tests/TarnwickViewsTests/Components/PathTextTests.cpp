// Paths: the middle elided with both ends kept, the menu's two items in order,
// and the raw bytes handed to the actions.
#include "Tarnwick/Views/Components/PathText.h"

#include <QApplication>
#include <QFontMetrics>

#include <gtest/gtest.h>

#include <QMenu>

#include "AppSupport/FakeDesktopServices.h"
#include "Tarnwick/Models/AppContext.h"
#include "Tarnwick/Services/FileActions.h"
#include "Tarnwick/Support/FileURL.h"
#include "TarnwickViewsTests/Components/MenuLetters.h"

namespace tarnwick {
namespace {

TEST(PathText, LongPathKeepsBothEndsAndElidesTheMiddle) {
    const std::string path = "/home/someone/projects/" + std::string(200, 'x') + "/final-report.pdf";
    PathText text(path);
    const QString shown = text.shownText(300);
    EXPECT_TRUE(shown.startsWith("/home")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".pdf")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(text.shownText(100000), QString::fromStdString(path));
}

// A path too long for its line keeps its last name whole and cuts the
// folders before it in their middle, so that the first and last folders
// (".../Trash/files") stay readable; a name that leaves no room for them is
// cut with the rest.
TEST(PathText, AnElidedPathKeepsItsNameWhole) {
    const QFontMetrics metrics(QApplication::font());
    const QString trashed = QStringLiteral("/home/someone/.local/share/Trash/files/videos/holiday-2021.mp4");
    struct Case {
        const char* what;
        QString path;
        int width;
        QString name;  // what must end the shown text
    };
    const Case cases[] = {
        {"a Trash item on a narrow line", trashed,
         metrics.horizontalAdvance(QStringLiteral("/home/som\u2026s/videos/holiday-2021.mp4")),
         QStringLiteral("/holiday-2021.mp4")},
        {"a Trash item on a line for all but a little", trashed, metrics.horizontalAdvance(trashed) - 8,
         QStringLiteral("/videos/holiday-2021.mp4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = PathText::elidedKeepingName(c.path, metrics, c.width);
        EXPECT_TRUE(shown.endsWith(c.name)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width);
    }
    // Whole when it fits; a name wider than the line is cut like any text.
    EXPECT_EQ(PathText::elidedKeepingName(trashed, metrics, metrics.horizontalAdvance(trashed)), trashed);
    const QString longName = QStringLiteral("/d/") + QString(300, QLatin1Char('n')) + QStringLiteral(".mp4");
    const QString cut = PathText::elidedKeepingName(longName, metrics, 200);
    EXPECT_LE(metrics.horizontalAdvance(cut), 200);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".mp4")));
}

TEST(PathText, MenuCopiesAndShowsTheRawBytes) {
    const std::string raw = std::string("/tmp/caf\xe9-", 10) + "x";  // not UTF-8
    std::vector<std::string> calls;
    PathText text(raw, {[&](const FileURL& url) { calls.push_back("copy:" + url.path); },
                        [&](const FileURL& url) { calls.push_back("show:" + url.path); }});
    EXPECT_TRUE(text.fullText().contains(QChar(0xFFFD)));
    std::unique_ptr<QMenu> menu(text.makeContextMenu());
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(testing::shownTexts(*menu), (QStringList{"Copy Path", "Show in File Manager"}));
    EXPECT_TRUE(testing::hasOwnLetters(*menu));
    items[0]->trigger();
    items[1]->trigger();
    EXPECT_EQ(calls, (std::vector<std::string>{"copy:" + raw, "show:" + raw}));
}

// A path built with a context of fakes reaches only those fakes: the copy
// lands on the context's clipboard, the reveal in its desktop. Without file
// actions the items are there but disabled.
TEST(PathText, TheMenuReachesTheContextsFileActions) {
    auto desktop = std::make_shared<testing::FakeDesktopServices>();
    QString copied;
    FileActions::Services services;
    services.desktop = desktop;
    services.clipboard = [&](const QString& text) { copied = text; };
    AppContext context;
    context.fileActions = std::make_shared<FileActions>(std::move(services));
    PathText text("/data/report.pdf", context);
    std::unique_ptr<QMenu> menu(text.makeContextMenu());
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    items[0]->trigger();
    items[1]->trigger();
    EXPECT_EQ(copied, QStringLiteral("/data/report.pdf"));
    EXPECT_EQ(desktop->calls, (std::vector<testing::FakeDesktopServices::Call>{
                                  {"showInFileManager", {"/data/report.pdf"}}}));

    PathText bare("/data/report.pdf", AppContext{});
    std::unique_ptr<QMenu> bareMenu(bare.makeContextMenu());
    for (QAction* item : bareMenu->actions()) EXPECT_FALSE(item->isEnabled());
}

}  // namespace
}  // namespace tarnwick
