// Names from outside (folders, volumes) in the widgets that read "&" as a
// keyboard mnemonic: every one shows the name as written and binds no key.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTest>

#include "AppSupport/ModelInputs.h"
#include "AppSupport/QuietModel.h"
#include "Support/TreeBuilder.h"
#include "Tarnwick/Models/AppModel.h"
#include "Tarnwick/Intents/AppCommands.h"
#include "Tarnwick/Views/Components/LiteralText.h"
#include "Tarnwick/MenuBar/TrayItem.h"
#include "Tarnwick/Views/Shell/BreadcrumbBar.h"
#include "Tarnwick/Views/Components/SidebarRows.h"
#include "Tarnwick/Views/Shell/SidebarStorage.h"
#include "Tarnwick/Views/Shell/SidebarView.h"
#include "TarnwickCore/Platform/RandomBytes.h"

namespace tarnwick {
namespace {

// What a widget with mnemonics draws for `text`: "&&" as "&", "&x" as "x",
// a last lone "&" as nothing.
QString drawnText(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            ++i;
            if (i < text.size()) out += text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// Names with a mnemonic marker, a doubled one and a trailing one.
const char* const kNames[] = {"R&D", "A&&B", "Tools&"};

VolumeInfo namedVolume(const std::string& name) {
    VolumeInfo volume = testing::volumeAt("/media/" + name, 100'000'000'000, 40'000'000'000);
    volume.name = name;
    return volume;
}

class OutsideTextTest : public ::testing::Test {
  protected:
    OutsideTextTest() {
        std::vector<VolumeInfo> volumes;
        std::vector<ScanHistoryEntry> history;
        for (const char* name : kNames) {
            volumes.push_back(namedVolume(name));
            ScanHistoryEntry entry;
            entry.id = platform::randomUuid();
            entry.rootPath = std::string("/data/") + name;
            entry.totalSize = 1000;
            history.push_back(entry);
        }
        model = testing::makeQuietModel(
            [volumes] {
                VolumeReading reading;
                reading.volumes = volumes;
                return reading;
            },
            {},
            [history](AppModel::Services& services) {
                services.historyStore = std::make_shared<testing::FixedHistory>(history);
            });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return model->environment().volumes().size() == std::size(kNames) &&
                       model->scanRoad().recentScans().size() == std::size(kNames);
            },
            5000));
        // A tree whose first crumbs are the names: R&D > A&&B > Tools& > four
        // more, so that the names always go to the "…" menu.
        testing::TreeBuilder builder("/scans/R&D");
        builder.file("A&&B/Tools&/one/two/three/four/file", 10);
        model->scanRoad().adopt(std::make_shared<const ScanResult>(builder.buildResult()));
        NodeRef node = model->scanRoad().scanRoot();
        while (!node->children().empty() && node->children().front()->isDirectory()) {
            node = NodeRef(node, node->children().front());
        }
        model->navigation().setFocus(node);
    }
    ~OutsideTextTest() override { model->shutDown(); }

    std::unique_ptr<AppModel> model;
};

TEST_F(OutsideTextTest, EveryWidgetShowsTheNameAsWrittenAndBindsNoKey) {
    AppContext context;
    context.model = model.get();
    CommandContext commandContext;
    commandContext.app = &context;
    AppCommands commands(commandContext);
    context.commands = &commands;
    SidebarView sidebar(context);
    BreadcrumbBar bar(model->navigation(), model->environment());
    bar.show();
    bar.resize(BreadcrumbBar::kMaximumWidth, BreadcrumbBar::kHeight);
    ASSERT_NE(bar.overflowMenu(), nullptr);
    TrayItem tray(model->environment(), commands, [] {});

    struct Shown {
        std::string where;
        QString text;      // what the widget was given
        QString expected;  // what it must draw
    };
    std::vector<Shown> shown;
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        const QString name = QString::fromUtf8(kNames[i]);
        shown.push_back({"recent scan row", sidebar.recentRows().at(i)->text(), name});
        shown.push_back({"volume row", sidebar.volumeRows().at(i)->text(), name});
        shown.push_back({"breadcrumb menu", bar.overflowMenu()->actions().at(static_cast<int>(i))->text(), name});
        shown.push_back({"tray menu", tray.menu()->actions().at(static_cast<int>(i))->text(),
                         name + QStringLiteral(" \u2014 40 GB free")});
    }
    for (const Shown& s : shown) {
        SCOPED_TRACE(s.where + ": " + s.text.toStdString());
        EXPECT_EQ(drawnText(s.text), s.expected);
        EXPECT_TRUE(QKeySequence::mnemonic(s.text).isEmpty());
    }
    // The helper itself, on the edge cases.
    EXPECT_EQ(literalText(QStringLiteral("&")), QStringLiteral("&&"));
    EXPECT_EQ(literalText(QString()), QString());
}

}  // namespace
}  // namespace tarnwick
