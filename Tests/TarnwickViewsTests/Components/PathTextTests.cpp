// Paths: the middle elided with both ends kept, the menu's two items in order,
// and the raw bytes handed to the actions.
#include "Tarnwick/Views/Components/PathText.h"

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
