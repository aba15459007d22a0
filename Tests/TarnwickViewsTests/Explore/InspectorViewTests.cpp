// The inspector: the node inspector's details, sections and actions, the focus
// summary's scan lines and button, the panel's switching, and the volume
// lookup of the storage section.
#include "Tarnwick/Views/Explore/InspectorView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>

#include <algorithm>
#include <functional>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "AppSupport/BackgroundDrain.h"
#include "AppSupport/ModelInputs.h"
#include "Support/TempDir.h"
#include "Tarnwick/Models/NavigationModel.h"
#include "Tarnwick/Models/ScanRoad.h"
#include "Tarnwick/Views/Components/ElidedLabel.h"
#include "Tarnwick/Views/Components/StatRow.h"
#include "Tarnwick/Views/Explore/ExploreParts.h"
#include "TarnwickCore/Scan/ScanEngine.h"
#include "TarnwickCore/Support/ByteFormatter.h"
#include "TarnwickCore/Support/DateFormatting.h"
#include "TarnwickViewsTests/Explore/ExploreFixture.h"

namespace tarnwick::testing {
namespace {

using Details = std::vector<std::pair<QString, QString>>;

QString detail(const Details& details, const QString& label) {
    for (const auto& [name, value] : details) {
        if (name == label) return value;
    }
    return QStringLiteral("<absent>");
}

std::vector<QString> labels(const Details& details) {
    std::vector<QString> result;
    for (const auto& [name, value] : details) result.push_back(name);
    return result;
}

class InspectorTest : public ExploreFixture {
  public:
    InspectorTest() {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The sample tree's figures are logical sizes.
        model->mirrors().setSizeMode(SizeMode::apparent);
    }
    ~InspectorTest() override { QLocale::setDefault(QLocale::c()); }

    void sampleTree() {
        TreeBuilder b("/r");
        b.file("docs/a.txt", 1'000,
               {.allocatedSize = 4'096,
                .modificationSeconds = 700'000'000,
                .accessSeconds = 730'000'000});
        b.file("docs/b.txt", 3'000, {.allocatedSize = 4'096});
        b.file("clone.bin", 8'192,
               {.allocatedSize = 8'192, .privateSize = 4'096, .extFlags = 0x01});
        b.file("plain.bin", 10, {.extFlags = 0x0});
        b.file("Tool.app/Contents/x", 50);
        b.folder("Tool.app", FileNodeFlags::package);
        b.folder("empty");
        b.folder("locked", FileNodeFlags::inaccessible);
        b.file("link", 0, {.flags = FileNodeFlags::symlink});
        adopt(b);
    }

    std::unique_ptr<NodeInspector> inspect(const std::string& relative) {
        return std::make_unique<NodeInspector>(*model, context.fileActions, nullptr,
                                               node(relative));
    }
};

TEST_F(InspectorTest, DetailsTableForEachKindOfNode) {
    sampleTree();
    const struct {
        const char* path;
        std::vector<QString> labels;
        const char* kindLine;
    } cases[] = {
        {"docs/a.txt",
         {"Size", "Size on disk", "Reclaimable", "Shared with clones", "Share of focus", "Modified",
          "Last opened"},
         "<absent>"},
        {"docs",
         {"Size", "Size on disk", "Reclaimable", "Shared with clones", "Files", "Folders",
          "Share of focus", "Modified"},
         "<absent>"},
        {"Tool.app",
         {"Size", "Size on disk", "Reclaimable", "Shared with clones", "Files", "Folders",
          "Share of focus", "Modified", "Kind"},
         "Package"},
        {"link",
         {"Size", "Size on disk", "Reclaimable", "Shared with clones", "Share of focus", "Modified",
          "Kind"},
         "Symbolic link"},
        {"empty",
         {"Size", "Size on disk", "Reclaimable", "Shared with clones", "Files", "Folders",
          "Share of focus", "Modified"},
         "<absent>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto inspector = inspect(c.path);
        const Details details = inspector->details();
        EXPECT_EQ(labels(details), c.labels);
        EXPECT_EQ(detail(details, "Kind"), QString::fromUtf8(c.kindLine));
        EXPECT_EQ(detail(details, "Shared with clones"), QStringLiteral("None"));
    }
    auto file = inspect("docs/a.txt");
    EXPECT_EQ(detail(file->details(), "Size"), QStringLiteral("1 KB"));
    EXPECT_EQ(detail(file->details(), "Size on disk"), QString::fromStdString(ByteFormatter::string(4096)));
    EXPECT_EQ(detail(file->details(), "Modified"),
              QString::fromStdString(
                  DateFormatting::absoluteString(dateFromReferenceSeconds(700'000'000))));
    EXPECT_NE(detail(file->details(), "Last opened"), QStringLiteral("\u2014"));
    // Missing dates: "Unknown" and no "Last opened".
    auto bare = inspect("plain.bin");
    EXPECT_EQ(detail(bare->details(), "Modified"), QStringLiteral("Unknown"));
    EXPECT_EQ(detail(bare->details(), "Last opened"), QStringLiteral("<absent>"));
    // The clone bits: the shared bytes, "0 bytes" when nothing is shared.
    EXPECT_EQ(detail(inspect("clone.bin")->details(), "Shared with clones"),
              QString::fromStdString(ByteFormatter::string(4096)));
    // Counts with grouping for folders.
    EXPECT_EQ(detail(inspect("docs")->details(), "Files"), QStringLiteral("2"));
}

// One name of a file with several frees nothing: the inspector says why
// (its number of other names) instead of a bare 0, whichever name it is.
TEST_F(InspectorTest, ReclaimableOfOneNameOfSeveralSaysWhyItIsNothing) {
    TreeBuilder b("/r");
    b.file("v/talk.mkv", 315'000'000)->setLinkCount(2);
    b.file("d/talk.mkv", 315'000'000, {.flags = FileNodeFlags::hardlinkDuplicate})->setLinkCount(2);
    b.file("p/three.bin", 4'096)->setLinkCount(3);
    b.file("v/single.mkv", 8'192);
    adopt(b);
    const struct {
        const char* path;
        const char* reclaimable;
    } cases[] = {
        {"v/talk.mkv", "None \u2014 1 other name keeps the file"},
        {"d/talk.mkv", "None \u2014 1 other name keeps the file"},
        {"p/three.bin", "None \u2014 2 other names keep the file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail(inspect(c.path)->details(), "Reclaimable"), QString::fromUtf8(c.reclaimable))
            << c.path;
    EXPECT_EQ(detail(inspect("v/single.mkv")->details(), "Reclaimable"),
              QString::fromStdString(ByteFormatter::string(8'192)));
}

// An emptying that deleted a file's other name leaves the name in the tree
// its only one: the inspector then reads what moving it frees, as a fresh
// scan would, not the scan's count of names.
TEST_F(InspectorTest, ANameThatAnEmptyingLeftAloneFreesItsFile) {
    TreeBuilder b("/r");
    b.file("v/talk.mkv", 315'000'000)->setLinkCount(2);  // the other name lies outside the tree
    b.file("p/three.bin", 4'096)->setLinkCount(3);
    adopt(b);
    auto talk = inspect("v/talk.mkv");
    ASSERT_EQ(detail(talk->details(), "Reclaimable"), QStringLiteral("None \u2014 1 other name keeps the file"));
    bool counted = false;
    model->cleanup().countNames({{node("v/talk.mkv"), RemovedNodes::kSoleName, 1},
                                 {node("p/three.bin"), RemovedNodes::kSoleName, 2}},
                                [&counted] { counted = true; });
    ASSERT_TRUE(drainBackgroundWork());
    ASSERT_TRUE(counted);
    EXPECT_EQ(detail(inspect("v/talk.mkv")->details(), "Reclaimable"),
              QString::fromStdString(ByteFormatter::string(node("v/talk.mkv")->reclaimableSize())));
    EXPECT_EQ(detail(inspect("p/three.bin")->details(), "Reclaimable"),
              QStringLiteral("None \u2014 1 other name keeps the file"));
}

TEST_F(InspectorTest, ShareOfFocusIsZeroWithoutAUsableFocusOrForARemovedNode) {
    sampleTree();
    auto inspector = inspect("docs/b.txt");
    const std::int64_t total = model->size(*model->navigation().focus());
    EXPECT_EQ(
        detail(inspector->details(), "Share of focus"),
        QString::fromStdString(ByteFormatter::percent(3000.0 / static_cast<double>(total), 1)));
    // A focus of 0 bytes: 0 %.
    model->navigation().setFocus(node("empty"));
    EXPECT_EQ(detail(inspector->details(), "Share of focus"),
              QString::fromStdString(ByteFormatter::percent(0, 1)));
    // A removed node: 0 %, and what is left of it, nothing.
    model->navigation().setFocus(model->scanRoad().scanRoot());
    model->trash(node("docs"));
    ASSERT_EQ(trashAnswers.size(), 1u);
    trashAnswers.front()(TrashResult{});
    EXPECT_EQ(detail(inspector->details(), "Share of focus"),
              QString::fromStdString(ByteFormatter::percent(0, 1)));
    EXPECT_EQ(detail(inspector->details(), "Size"), QStringLiteral("0 bytes"));
}

TEST_F(InspectorTest, SectionsAndActionsFollowTheKindOfNode) {
    sampleTree();
    auto file = inspect("docs/a.txt");
    EXPECT_FALSE(file->showsBreakdown());
    EXPECT_TRUE(file->largestNames().isEmpty());
    const QStringList fileActions = {"Reveal",    "Preview",  "Open",
                                     "Copy Path", "Terminal", "Move to Trash"};
    EXPECT_EQ(file->actionTitles(), fileActions);

    auto folder = inspect("docs");
    EXPECT_TRUE(folder->showsBreakdown());
    EXPECT_EQ(folder->largestNames(), (QStringList{"b.txt", "a.txt"}));
    EXPECT_TRUE(folder->actionTitles().contains("Drill In"));

    auto empty = inspect("empty");
    EXPECT_FALSE(empty->showsBreakdown());
    EXPECT_FALSE(empty->showsPlaceholder());
    EXPECT_FALSE(empty->actionTitles().contains("Drill In"));

    auto package = inspect("Tool.app");
    EXPECT_TRUE(package->showsBreakdown());
    EXPECT_TRUE(package->actionTitles().contains("Drill In"));

    // A largest-file row selects its file.
    model->navigation().setSelection(node("docs"));
    InspectorView panel(context);
    ASSERT_NE(panel.nodeInspector(), nullptr);
    auto rows = panel.nodeInspector()->findChildren<QAbstractButton*>();
    QAbstractButton* row = nullptr;
    for (QAbstractButton* candidate : rows) {
        if (candidate->accessibleName() == "a.txt") row = candidate;
    }
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_EQ(model->navigation().selection(), node("docs/a.txt"));
    EXPECT_EQ(panel.nodeInspector()->node(), node("docs/a.txt"));
}

// An item in the Trash reads so under its path. One moved there since the
// scan (or inside a folder that did) shows what is left of it, nothing, and
// offers no action; one the scan found in a Trash folder keeps its figures
// and what only reads it, without the cleanup toggle and "Move to Trash".
// An inspector already open when its node moves follows.
TEST_F(InspectorTest, AnItemInTheTrashSaysSoAndOffersNoMove) {
    const QStringList readers = {"Reveal", "Preview", "Open", "Copy Path", "Terminal"};
    struct Case {
        const char* what;
        std::string inspected;
        std::function<void()> act;
        QString size;
        QStringList actions;
        QString toggle;
    };
    const std::vector<Case> cases = {
        {"a file moved to the Trash", "docs/b.txt", [this] {
             model->trash(node("docs/b.txt"));
             answerTrash();
         }, QStringLiteral("0 bytes"), {}, {}},
        {"a file inside a moved folder", "docs/a.txt", [this] {
             model->trash(node("docs"));
             answerTrash();
         }, QStringLiteral("0 bytes"), {}, {}},
        {"a file in a Trash folder", ".local/share/Trash/files/film.mkv", [this] {
             model->cleanup().setTrashFolders({node(".local/share/Trash")});
         }, QString::fromStdString(ByteFormatter::string(5'000)), readers, {}},
        {"a file elsewhere", "docs/b.txt", [] {}, QString::fromStdString(ByteFormatter::string(3'000)),
         readers + QStringList{"Move to Trash"}, QStringLiteral("Add to Cleanup")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeBuilder b("/home/ann");
        b.file("docs/a.txt", 1'000);
        b.file("docs/b.txt", 3'000);
        b.file(".local/share/Trash/files/film.mkv", 5'000);
        adopt(b);
        // The model's own search for the Trash folders, on the long-work
        // pool, has landed.
        ASSERT_TRUE(drainBackgroundWork());
        auto inspector = inspect(c.inspected);
        EXPECT_TRUE(inspector->trashNote().isEmpty());
        c.act();
        settle();
        const bool inTrash = c.actions.size() < readers.size() + 1;
        EXPECT_EQ(inspector->trashNote(), inTrash ? QStringLiteral("In the Trash") : QString());
        EXPECT_EQ(detail(inspector->details(), "Size"), c.size);
        EXPECT_EQ(detail(inspector->details(), "Size on disk"), c.size);
        EXPECT_EQ(inspector->actionTitles(), c.actions);
        EXPECT_EQ(inspector->toggleTitle(), c.toggle);
        // A fresh inspector shows the same.
        auto fresh = inspect(c.inspected);
        EXPECT_EQ(fresh->trashNote(), inspector->trashNote());
        EXPECT_EQ(fresh->details(), inspector->details());
        EXPECT_EQ(fresh->actionTitles(), inspector->actionTitles());
        // The queue refuses it too, whatever road the click took.
        model->cleanup().enqueue(node(c.inspected));
        EXPECT_EQ(model->cleanup().isQueued(*node(c.inspected)), !inTrash);
        inspector.reset();
        fresh.reset();
        build();
        model->mirrors().setSizeMode(SizeMode::apparent);
    }
}

TEST_F(InspectorTest, TheUnreadableCardOffersAccessOnlyWhenNotGranted) {
    for (FullDiskAccessStatus status :
         {FullDiskAccessStatus::granted, FullDiskAccessStatus::denied}) {
        build(status);
        sampleTree();
        auto inspector = inspect("locked");
        EXPECT_TRUE(inspector->showsUnreadableWarning());
        const bool granted = status == FullDiskAccessStatus::granted;
        EXPECT_EQ(inspector->showsAccessButton(), !granted);
        if (!granted) {
            for (QPushButton* button : inspector->findChildren<QPushButton*>()) {
                if (button->text() == "Grant Full Disk Access") button->click();
            }
            EXPECT_EQ(accessHelpCalls, 1);
        }
    }
}

TEST_F(InspectorTest, TheToggleFollowsTheQueue) {
    sampleTree();
    auto inspector = inspect("docs/a.txt");
    EXPECT_EQ(inspector->toggleTitle(), QStringLiteral("Add to Cleanup"));
    inspector->actionButton("Add to Cleanup")->click();
    EXPECT_TRUE(model->cleanup().isQueued(*node("docs/a.txt")));
    EXPECT_EQ(inspector->toggleTitle(), QStringLiteral("Remove from Cleanup"));
    model->cleanup().clearQueue();
    EXPECT_EQ(inspector->toggleTitle(), QStringLiteral("Add to Cleanup"));
    model->cleanup().enqueue(node("docs/a.txt"));
    inspector->actionButton("Remove from Cleanup")->click();
    EXPECT_FALSE(model->cleanup().isQueued(*node("docs/a.txt")));
}

// One name of a hard-linked file says why it frees nothing in a sentence
// longer than the value column: the sentence wraps (its tooltip holds it
// whole) and the panel needs no more than its column, so no value and no
// button is cut.
TEST_F(InspectorTest, AHardLinkedFilesRowFitsThePanelsColumn) {
    TempDir dir;
    dir.allocated("Videos/talk.mkv", 65'000'000);
    dir.hardlink("Videos/talk.mkv", "Videos/best/talk.mkv");
    ScanEngine engine(dir.path(), ScanOptions{}, true);
    auto result = engine.run();
    ASSERT_TRUE(result.ok());
    model->scanRoad().adopt(std::make_shared<const ScanResult>(std::move(*result)));
    InspectorView panel(context);
    panel.resize(InspectorView::kWidth, 700);
    panel.show();
    model->navigation().setSelection(node("Videos/talk.mkv"));
    QCoreApplication::processEvents();
    NodeInspector* inspector = panel.nodeInspector();
    ASSERT_NE(inspector, nullptr);
    const QString why = QStringLiteral("None \u2014 1 other name keeps the file");
    ASSERT_EQ(detail(inspector->details(), "Reclaimable"), why);

    const int column = panel.viewport()->width();
    EXPECT_LE(panel.widget()->minimumSizeHint().width(), column);
    EXPECT_LE(panel.widget()->width(), column);
    for (StatRow* row : inspector->findChildren<StatRow*>()) {
        // Every row lies within the panel, and its value is shown whole.
        const QRect inPanel(row->mapTo(panel.widget(), QPoint(0, 0)), row->size());
        EXPECT_LE(inPanel.right(), column) << row->label().toStdString();
        for (QLabel* label : row->findChildren<QLabel*>()) {
            EXPECT_GE(label->width(), label->minimumSizeHint().width())
                << label->text().toStdString();
            if (label->text() == why) {
                EXPECT_EQ(label->toolTip(), why);
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            }
        }
    }
    for (const char* title : {"Preview", "Copy Path", "Move to Trash"}) {
        QPushButton* button = inspector->actionButton(title);
        ASSERT_NE(button, nullptr) << title;
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
            << title;
        EXPECT_LE(button->mapTo(panel.widget(), QPoint(button->width(), 0)).x(), column) << title;
    }
}

// In the panel's width, a long name takes its two lines before it is
// shortened, and the cleanup toggle and "Move to Trash" share their row half
// and half whatever the toggle's title.
TEST_F(InspectorTest, ALongNameTakesTwoLinesAndTheLastRowIsSharedEvenly) {
    const std::string name = "Quarterly report for the board meeting.pdf";
    TreeBuilder b("/r");
    b.file(name, 1'000);
    adopt(b);
    auto inspector = inspect(name);
    inspector->resize(260, 900);
    inspector->show();
    model->cleanup().enqueue(node(name));
    QCoreApplication::processEvents();

    ElidedLabel* title = nullptr;
    for (auto* label : inspector->findChildren<ElidedLabel*>()) {
        if (label->text() == QString::fromStdString(name)) title = label;
    }
    ASSERT_NE(title, nullptr);
    const QFontMetrics metrics(title->font());
    EXPECT_EQ(title->height(), metrics.height() + metrics.lineSpacing());
    EXPECT_EQ(title->shownText(), title->text());  // two lines hold it whole

    QPushButton* toggle = inspector->actionButton("Remove from Cleanup");
    QPushButton* trash = inspector->actionButton("Move to Trash");
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(trash, nullptr);
    EXPECT_LE(std::abs(toggle->width() - trash->width()), 1);
    EXPECT_EQ(toggle->y(), trash->y());
}

TEST_F(InspectorTest, EachButtonCallsItsFileActionWithTheRawPath) {
    TempDir dir;
    dir.mkdir("sub");
    dir.write("sub/file\xff.txt", "x");
    TreeBuilder b(dir.path());
    b.file("sub/file\xff.txt", 1);
    adopt(b);
    const std::string folderPath = dir / "sub";
    const std::string filePath = dir / "sub/file\xff.txt";
    const struct {
        const char* node;
        const char* button;
        FakeDesktopServices::Call call;
    } cases[] = {
        {"sub/file\xff.txt", "Reveal", {"showInFileManager", {filePath}}},
        {"sub/file\xff.txt", "Open", {"open", {filePath}}},
        {"sub/file\xff.txt", "Terminal", {"openInTerminal", {folderPath}}},  // the parent folder
        {"sub", "Terminal", {"openInTerminal", {folderPath}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.node);
        desktop->calls.clear();
        auto inspector = inspect(c.node);
        inspector->actionButton(QString::fromLatin1(c.button))->click();
        ASSERT_TRUE(testing::drainBackgroundWork());
        ASSERT_EQ(desktop->calls.size(), 1u);
        EXPECT_EQ(desktop->calls[0], c.call);
    }
    auto inspector = inspect("sub/file\xff.txt");
    inspector->actionButton("Copy Path")->click();
    ASSERT_EQ(clipboard.size(), 1u);
    EXPECT_EQ(clipboard[0], QString::fromStdString(dir / "sub/file\uFFFD.txt"));
    inspector->actionButton("Preview")->click();
    EXPECT_EQ(preview->urls(), (std::vector<FileURL>{FileURL{filePath, false}}));
    inspector->actionButton("Move to Trash")->click();
    ASSERT_EQ(trashRequests.size(), 1u);
    EXPECT_EQ(trashRequests[0], (std::vector<FileURL>{FileURL{filePath, false}}));
    inspect("sub")->actionButton("Drill In")->click();
    EXPECT_EQ(model->navigation().focus(), node("sub"));
}

// A selection of another node with the same sections is shown by the
// widgets already built, and looks as a panel built for it would; its
// buttons then act on the node shown, not on the one they were built for.
// A node with other sections gets a panel built anew.
TEST_F(InspectorTest, AnotherNodeOfTheSameShapeTakesOverThePanelAndItsButtons) {
    TempDir dir;
    for (const char* folder : {"sub", "other", "empty"}) dir.mkdir(folder);
    for (const char* file : {"sub/one.txt", "sub/two.bin", "other/three.jpg"}) dir.write(file, "x");
    TreeBuilder b(dir.path());
    b.file("sub/one.txt", 1'000, {.modificationSeconds = 700'000'000});
    b.file("sub/two.bin", 30'000, {.modificationSeconds = 710'000'000});
    b.file("other/three.jpg", 7'000);
    b.folder("empty");
    adopt(b);
    const struct {
        const char* from;
        const char* to;
        bool kept;
        const char* terminal;  // the folder the Terminal button opens
    } cases[] = {
        {"sub/one.txt", "sub/two.bin", true, "sub"},
        {"sub", "other", true, "other"},
        {"sub/one.txt", "other", false, "other"},
        {"sub", "empty", false, "empty"},
    };
    const auto show = [](NodeInspector& inspector) {
        inspector.resize(268, 1'000);
        inspector.show();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        model->cleanup().clearQueue();
        auto inspector = inspect(c.from);
        show(*inspector);
        std::vector<QPointer<QWidget>> built;
        for (QWidget* w : inspector->findChildren<StatRow*>()) built.emplace_back(w);
        for (QWidget* w : inspector->findChildren<QPushButton*>()) built.emplace_back(w);
        inspector->setNode(node(c.to));
        auto fresh = inspect(c.to);
        show(*fresh);
        settle();
        // The window shown last gives its first row the keyboard focus,
        // which draws it marked.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        EXPECT_EQ(inspector->headerKind(), fresh->headerKind());
        EXPECT_EQ(inspector->details(), fresh->details());
        EXPECT_EQ(inspector->actionTitles(), fresh->actionTitles());
        EXPECT_EQ(inspector->largestNames(), fresh->largestNames());
        EXPECT_EQ(inspector->breakdownRows(), fresh->breakdownRows());
        EXPECT_EQ(inspector->grab().toImage(), fresh->grab().toImage());
        const bool allKept = std::all_of(built.begin(), built.end(), [&](const QPointer<QWidget>& w) {
            return !w.isNull() && inspector->isAncestorOf(w);
        });
        EXPECT_EQ(allKept, c.kept);

        const std::string path = dir / c.to;
        const FileURL url{path, node(c.to)->isDirectory()};
        desktop->calls.clear();
        inspector->actionButton("Reveal")->click();
        inspector->actionButton("Terminal")->click();
        ASSERT_TRUE(testing::drainBackgroundWork());
        EXPECT_EQ(desktop->calls,
                  (std::vector<FakeDesktopServices::Call>{{"showInFileManager", {path}},
                                                          {"openInTerminal", {dir / c.terminal}}}));
        clipboard.clear();
        inspector->actionButton("Copy Path")->click();
        EXPECT_EQ(clipboard, (std::vector<QString>{QString::fromStdString(path)}));
        inspector->actionButton("Add to Cleanup")->click();
        EXPECT_TRUE(model->cleanup().isQueued(*node(c.to)));
        EXPECT_FALSE(model->cleanup().isQueued(*node(c.from)));
        EXPECT_EQ(inspector->toggleTitle(), QStringLiteral("Remove from Cleanup"));
        inspector->actionButton("Remove from Cleanup")->click();
        EXPECT_FALSE(model->cleanup().isQueued(*node(c.to)));
        if (QPushButton* drill = inspector->actionButton("Drill In")) {
            drill->click();
            EXPECT_EQ(model->navigation().focus(), node(c.to));
        }
        trashRequests.clear();
        inspector->actionButton("Move to Trash")->click();
        ASSERT_EQ(trashRequests.size(), 1u);
        EXPECT_EQ(trashRequests[0], (std::vector<FileURL>{url}));
    }
}

TEST_F(InspectorTest, PanelSwitchesBetweenSummaryAndNodeInspector) {
    sampleTree();
    InspectorView panel(context);
    ASSERT_NE(panel.focusSummary(), nullptr);
    EXPECT_EQ(panel.width(), InspectorView::kWidth);
    model->navigation().setSelection(node("docs"));
    NodeInspector* kept = panel.nodeInspector();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(panel.focusSummary(), nullptr);
    model->navigation().setSelection(node("docs/a.txt"));
    EXPECT_EQ(panel.nodeInspector(), kept);  // the same inspector, a new node
    model->navigation().setSelection(nullptr);
    FocusSummaryInspector* first = panel.focusSummary();
    ASSERT_NE(first, nullptr);
    model->navigation().setSelection(node("docs"));
    model->navigation().setSelection(nullptr);
    EXPECT_NE(panel.focusSummary(), nullptr);
    EXPECT_NE(panel.focusSummary(), first);  // a fresh summary each time
}

// A selected item moved to the Trash is left by the model in the move's own
// turn: its inspector gives way to the focus summary without building the
// sections of a moved item, which nobody would see, then or later (queued
// results and timers run before the retired panel is deleted).
TEST_F(InspectorTest, AMovedSelectionGivesWayWithoutBuildingItsTrashSections) {
    for (const char* moved : {"docs", "docs/b.txt"}) {
        SCOPED_TRACE(moved);
        sampleTree();
        InspectorView panel(context);
        model->navigation().setSelection(node(moved));
        const QPointer<NodeInspector> retired = panel.nodeInspector();
        ASSERT_NE(retired, nullptr);
        model->trash(node(moved));
        answerTrash();
        ASSERT_TRUE(model->cleanup().removedNodes().contains(*node(moved)));
        EXPECT_EQ(model->navigation().selection(), nullptr);
        EXPECT_EQ(panel.nodeInspector(), nullptr);
        EXPECT_NE(panel.focusSummary(), nullptr);
        ASSERT_FALSE(retired.isNull());  // goes once the event loop runs
        EXPECT_TRUE(retired->trashNote().isEmpty());
        ASSERT_TRUE(drainBackgroundWork());
        QCoreApplication::processEvents();
        ASSERT_FALSE(retired.isNull());
        EXPECT_TRUE(retired->trashNote().isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(retired.isNull());
    }
}

TEST_F(InspectorTest, FocusSummaryScanLinesAndTheAccessButton) {
    const struct {
        const char* name;
        FullDiskAccessStatus access;
        bool unreadable;
        bool hardLinks;
        std::vector<QString> lines;
        bool button;
    } cases[] = {
        {"plain",
         FullDiskAccessStatus::granted,
         false,
         false,
         {"Duration", "Files", "Folders", "Total"},
         false},
        {"hard links",
         FullDiskAccessStatus::granted,
         false,
         true,
         {"Duration", "Files", "Folders", "Total", "Hard-link savings"},
         false},
        {"unreadable, granted",
         FullDiskAccessStatus::granted,
         true,
         false,
         {"Duration", "Files", "Folders", "Total", "Unreadable"},
         false},
        {"unreadable, denied",
         FullDiskAccessStatus::denied,
         true,
         false,
         {"Duration", "Files", "Folders", "Total", "Unreadable"},
         true},
        {"unreadable, unknown",
         FullDiskAccessStatus::unknown,
         true,
         false,
         {"Duration", "Files", "Folders", "Total", "Unreadable"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.access);
        TreeBuilder b("/r");
        b.file("f", 1'200);
        if (c.unreadable) b.folder("locked", FileNodeFlags::inaccessible);
        ScanResult result = b.buildResult();
        result.stats.hardlinkSavedBytes = c.hardLinks ? 4'096 : 0;
        result.stats.inaccessibleCount = c.unreadable ? 1 : 0;
        model->scanRoad().adopt(std::make_shared<const ScanResult>(result));
        FocusSummaryInspector summary(*model, context.fileActions, nullptr);
        EXPECT_EQ(labels(summary.scanLines()), c.lines);
        EXPECT_EQ(summary.accessButton() != nullptr, c.button);
        if (c.button) {
            const int before = accessHelpCalls;
            summary.accessButton()->click();
            EXPECT_EQ(accessHelpCalls, before + 1);
        }
        EXPECT_EQ(detail(summary.scanLines(), "Total"), QString::fromStdString(ByteFormatter::string(1200)));
        EXPECT_TRUE(summary.showsFocus());
        EXPECT_TRUE(summary.showsBreakdown());
    }
}

TEST_F(InspectorTest, FocusSummaryStoragePathFallsBackToTheRootThenSlash) {
    FocusSummaryInspector idle(*model, context.fileActions, nullptr);
    EXPECT_FALSE(idle.showsFocus());
    EXPECT_EQ(idle.storagePath(), "/");
    EXPECT_TRUE(idle.scanLines().empty());
    sampleTree();
    EXPECT_EQ(idle.storagePath(), "/r");
    model->navigation().setFocus(node("docs"));
    EXPECT_EQ(idle.storagePath(), "/r/docs");
}

TEST_F(InspectorTest, FocusSummaryOfALargeFocusCalculatesFirst) {
    TreeBuilder b("/r");
    for (int i = 0; i < 4100; ++i) b.file("f" + std::to_string(i), 1);
    adopt(b);
    FocusSummaryInspector summary(*model, context.fileActions, nullptr);
    EXPECT_TRUE(summary.showsPlaceholder());
    ASSERT_TRUE(QTest::qWaitFor([&] { return summary.showsBreakdown(); }, 5000));
    // A size-mode change hides the result until the new pass is done.
    model->mirrors().setSizeMode(SizeMode::allocated);
    EXPECT_TRUE(summary.showsPlaceholder());
    ASSERT_TRUE(QTest::qWaitFor([&] { return summary.showsBreakdown(); }, 5000));
}

// The figures at the top of each inspector follow the node and the model:
// "Last opened" reads relative to now, a package's kind is its category, and
// the focus summary follows the size mode and every move to the Trash (the
// header's size is the focus's own, `AppModel::size`, which a removal inside
// it leaves as it is; the legend drops the removed item).
TEST_F(InspectorTest, HeaderFiguresFollowTheNodeTheSizeModeAndRemovals) {
    // The fake clock starts 730,987,200 s after the reference date.
    constexpr std::int64_t kThreeDaysAgo = 730'987'200 - 3 * 86'400;
    TreeBuilder b("/r");
    b.file("docs/a.txt", 1'000, {.allocatedSize = 4'096, .accessSeconds = kThreeDaysAgo});
    b.file("big.bin", 20'000, {.allocatedSize = 20'480});
    b.file("Tool.app/Contents/x", 50, {.allocatedSize = 4'096});
    b.folder("Tool.app", FileNodeFlags::package);
    adopt(b);

    EXPECT_EQ(detail(inspect("docs/a.txt")->details(), "Last opened"), QStringLiteral("3 days ago"));
    const struct {
        const char* path;
        QString kind;
    } kinds[] = {
        {"docs", QStringLiteral("Folder")},
        {"Tool.app", QString::fromStdString(std::string(displayName(node("Tool.app")->category())))},
        {"docs/a.txt", QString::fromStdString(std::string(displayName(node("docs/a.txt")->category())))},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(inspect(k.path)->headerKind(), k.kind);
    }
    EXPECT_NE(inspect("Tool.app")->headerKind(), QStringLiteral("Folder"));

    // The focus summary against one made afresh for the model as it is now.
    model->navigation().setFocus(node("docs"));
    model->mirrors().setSizeMode(SizeMode::apparent);
    FocusSummaryInspector summary(*model, context.fileActions, nullptr);
    const struct {
        const char* step;
        std::function<void()> act;
        bool sizeChanges;
    } steps[] = {
        {"allocated", [&] { model->mirrors().setSizeMode(SizeMode::allocated); }, true},
        {"apparent", [&] { model->mirrors().setSizeMode(SizeMode::apparent); }, true},
        // A removed item inside the focus takes its bytes from the focus's
        // size and empties the legend.
        {"a.txt moved to the Trash",
         [&] {
             model->trash(node("docs/a.txt"));
             answerTrash();
             settle();
         },
         true},
    };
    QString before = summary.focusSizeText();
    std::vector<QStringList> rowsBefore = summary.breakdownRows();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        ASSERT_EQ(model->navigation().focus(), node("docs"));
        FocusSummaryInspector fresh(*model, context.fileActions, nullptr);
        EXPECT_EQ(summary.focusSizeText(),
                  QString::fromStdString(ByteFormatter::string(model->size(*node("docs")), "0 bytes")));
        EXPECT_EQ(summary.focusSizeText(), fresh.focusSizeText());
        EXPECT_EQ(summary.focusSizeText() != before, step.sizeChanges);
        EXPECT_EQ(summary.breakdownRows(), fresh.breakdownRows());
        EXPECT_NE(summary.breakdownRows(), rowsBefore);
        before = summary.focusSizeText();
        rowsBefore = summary.breakdownRows();
    }
}

// A removal, another size mode or another focus changes the inspectors'
// figures, not their sections: both update what they show in place (the
// rows, the legend, the buttons and the largest-file rows that stay are the
// same widgets) and then look exactly as inspectors made afresh for the
// model as it is then.
TEST_F(InspectorTest, FiguresChangeInPlaceAndLookAsAFreshInspector) {
    TreeBuilder b("/r");
    const char* kinds[] = {"txt", "jpg", "mp4", "zip"};
    for (int i = 0; i < 14; ++i)
        b.file("docs/f" + std::to_string(i) + "." + kinds[i % 4], 1'000 * (i + 1));
    b.file("other.bin", 5'000);
    adopt(b);
    model->navigation().setSelection(node("docs"));
    auto inspector = inspect("docs");
    FocusSummaryInspector summary(*model, context.fileActions, nullptr);
    for (QWidget* shown : {static_cast<QWidget*>(inspector.get()), static_cast<QWidget*>(&summary)}) {
        shown->resize(268, 1'000);
        shown->show();
    }
    const auto kept = [](const QWidget& owner) {
        std::vector<QPointer<QWidget>> widgets;
        for (QWidget* w : owner.findChildren<StatRow*>()) widgets.emplace_back(w);
        for (QWidget* w : owner.findChildren<QPushButton*>()) widgets.emplace_back(w);
        return widgets;
    };
    const auto trashed = [this](std::vector<const char*> paths) {
        return [this, paths] {
            for (const char* path : paths) model->cleanup().enqueue(node(path));
            model->moveQueueToTrash({});
            answerTrash();
            settle();
        };
    };
    const struct {
        const char* step;
        std::function<void()> act;
        std::size_t largest;
        // The focus summary builds anew for another focus.
        bool summaryKept = true;
    } steps[] = {
        {"the largest file moved to the Trash", trashed({"docs/f13.jpg"}), 10},
        {"all but three files moved to the Trash",
         trashed({"docs/f0.txt", "docs/f1.jpg", "docs/f2.mp4", "docs/f3.zip", "docs/f4.txt",
                  "docs/f5.jpg", "docs/f6.mp4", "docs/f7.zip", "docs/f8.txt", "docs/f9.jpg"}),
         3},
        {"another size mode", [this] { model->mirrors().setSizeMode(SizeMode::allocated); }, 3},
        {"another focus", [this] { model->navigation().setFocus(node("docs")); }, 3, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        const std::vector<QPointer<QWidget>> nodeWidgets = kept(*inspector);
        const std::vector<QPointer<QWidget>> summaryWidgets = kept(summary);
        const QPointer<QWidget> firstRow = inspector->findChild<RowButton*>();
        const std::vector<QStringList> rowsBefore = inspector->breakdownRows();
        step.act();
        ASSERT_EQ(inspector->node(), node("docs"));
        EXPECT_EQ(inspector->largestNames().size(), static_cast<qsizetype>(step.largest));
        for (const QPointer<QWidget>& widget : nodeWidgets) {
            ASSERT_FALSE(widget.isNull());
            EXPECT_TRUE(inspector->isAncestorOf(widget));
        }
        for (const QPointer<QWidget>& widget : summaryWidgets) {
            if (!step.summaryKept) break;
            ASSERT_FALSE(widget.isNull());
            EXPECT_TRUE(summary.isAncestorOf(widget));
        }
        EXPECT_TRUE(firstRow && inspector->isAncestorOf(firstRow));

        auto fresh = inspect("docs");
        FocusSummaryInspector freshSummary(*model, context.fileActions, nullptr);
        for (QWidget* shown : {static_cast<QWidget*>(fresh.get()), static_cast<QWidget*>(&freshSummary)}) {
            shown->resize(268, 1'000);
            shown->show();
        }
        settle();
        EXPECT_EQ(inspector->details(), fresh->details());
        EXPECT_EQ(inspector->largestNames(), fresh->largestNames());
        EXPECT_EQ(inspector->breakdownRows(), fresh->breakdownRows());
        EXPECT_EQ(inspector->actionTitles(), fresh->actionTitles());
        EXPECT_EQ(inspector->toggleTitle(), QStringLiteral("Add to Cleanup"));
        EXPECT_EQ(summary.focusSizeText(), freshSummary.focusSizeText());
        EXPECT_EQ(summary.scanLines(), freshSummary.scanLines());
        EXPECT_EQ(summary.breakdownRows(), freshSummary.breakdownRows());
        EXPECT_EQ(inspector->grab().toImage(), fresh->grab().toImage());
        EXPECT_EQ(summary.grab().toImage(), freshSummary.grab().toImage());
    }
}

// The legend and the largest files read each file as the Table does: when
// the name that carried a file's bytes moves to the Trash, the file's next
// name carries them (as a fresh scan of what is left counts it), and the
// folder's colours add up to the folder again.
TEST_F(InspectorTest, TheLegendAndTheLargestFilesCountTheNameThatTookAFilesBytes) {
    const FileOptions video{.category = FileCategory::video};
    const FileOptions furtherName{.flags = FileNodeFlags::hardlinkDuplicate, .category = FileCategory::video};
    TreeBuilder b("/home/ann");
    // Two names of a talk, the scan charging its bytes to the smaller path.
    b.file("Videos/linked/talk-link.mkv", 63'000'000, video)->setLinkCount(2);
    b.file("Videos/talk.mkv", 63'000'000, furtherName)->setLinkCount(2);
    b.file("Videos/demo.mkv", 42'000'000, video);
    b.file("Videos/single.mkv", 31'000'000, video);
    // A film whose carrying name lies in a folder below the one it plays in.
    b.file("Films/archive/film.mkv", 220'000'000, video)->setLinkCount(2);
    b.file("Films/film.mkv", 220'000'000, furtherName)->setLinkCount(2);
    b.file("Films/trailer.mkv", 10'000'000, video);
    b.linkGroup(63'000'000, {"Videos/linked/talk-link.mkv", "Videos/talk.mkv"});
    b.linkGroup(220'000'000, {"Films/archive/film.mkv", "Films/film.mkv"});
    adopt(b);
    for (const char* moved : {"Videos/linked/talk-link.mkv", "Films/archive/film.mkv"}) {
        model->trash(node(moved));
        answerTrash();
        settle();
    }
    const struct {
        const char* name;
        const char* folder;
        SizeMode mode;
        QStringList legend;
        QStringList largest;
    } cases[] = {
        {"the talk's folder", "Videos", SizeMode::apparent, {"Video", "136 MB", "100.0%"},
         {"talk.mkv", "demo.mkv", "single.mkv"}},
        {"the talk's folder on disk", "Videos", SizeMode::allocated, {"Video", "136 MB", "100.0%"},
         {"talk.mkv", "demo.mkv", "single.mkv"}},
        {"the film's folder", "Films", SizeMode::apparent, {"Video", "230 MB", "100.0%"},
         {"film.mkv", "trailer.mkv"}},
        {"the film's folder on disk", "Films", SizeMode::allocated, {"Video", "230 MB", "100.0%"},
         {"film.mkv", "trailer.mkv"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->mirrors().setSizeMode(c.mode);
        auto inspector = inspect(c.folder);
        inspector->resize(268, 1'000);
        inspector->show();
        settle();
        EXPECT_EQ(inspector->breakdownRows(), (std::vector<QStringList>{c.legend}));
        EXPECT_EQ(inspector->largestNames(), c.largest);
    }
}

// The selected node itself moved to the Trash: the panel inspects what the
// navigation selects then, as a panel made afresh does, and the cleanup
// toggle of a node queued meanwhile reads "Remove from Cleanup".
TEST_F(InspectorTest, ARemovedSelectionIsInspectedAsAFreshPanelWould) {
    sampleTree();
    model->navigation().setSelection(node("docs/b.txt"));
    InspectorView panel(context);
    panel.show();
    model->cleanup().enqueue(node("docs/b.txt"));
    model->moveQueueToTrash({});
    answerTrash();
    settle();
    InspectorView fresh(context);
    ASSERT_EQ(panel.nodeInspector() != nullptr, fresh.nodeInspector() != nullptr);
    if (NodeInspector* shown = panel.nodeInspector()) {
        EXPECT_EQ(shown->node(), fresh.nodeInspector()->node());
        EXPECT_EQ(shown->details(), fresh.nodeInspector()->details());
        EXPECT_EQ(shown->largestNames(), fresh.nodeInspector()->largestNames());
        EXPECT_EQ(shown->breakdownRows(), fresh.nodeInspector()->breakdownRows());
    } else {
        EXPECT_EQ(panel.focusSummary()->focusSizeText(), fresh.focusSummary()->focusSizeText());
        EXPECT_EQ(panel.focusSummary()->breakdownRows(), fresh.focusSummary()->breakdownRows());
    }
    model->navigation().setSelection(node("docs"));
    ASSERT_NE(panel.nodeInspector(), nullptr);
    // The folder that lost a file counts what is left in it.
    EXPECT_EQ(detail(panel.nodeInspector()->details(), "Files"), QStringLiteral("1"));
    EXPECT_EQ(detail(panel.nodeInspector()->details(), "Folders"), QStringLiteral("0"));
    model->cleanup().enqueue(node("docs"));
    EXPECT_EQ(panel.nodeInspector()->toggleTitle(), QStringLiteral("Remove from Cleanup"));
    EXPECT_EQ(panel.nodeInspector()->largestNames(), QStringList{"a.txt"});
}

TEST_F(InspectorTest, TheTerminalButtonIsOffWithoutATerminal) {
    sampleTree();
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "a terminal" : "no terminal");
        desktop->terminalInstalled = installed;
        for (const char* path : {"docs", "docs/a.txt"}) {
            auto inspector = inspect(path);
            ASSERT_NE(inspector->actionButton("Terminal"), nullptr);
            EXPECT_EQ(inspector->actionButton("Terminal")->isEnabled(), installed);
            EXPECT_TRUE(inspector->actionButton("Open")->isEnabled());
        }
    }
}

// Free space changes with every poll: the inspectors then put a new storage
// section in place only when the holding volume's record changed, and keep
// everything else (a button made once stays the same button).
TEST_F(InspectorTest, AVolumeChangeRebuildsOnlyTheStorageSection) {
    VolumeInfo root;
    root.path = "/";
    root.name = "Root";
    root.totalCapacity = 100'000'000;
    root.availableCapacity = 40'000'000;
    VolumeInfo other = root;
    other.path = "/mnt/other";
    other.name = "Other";
    setVolumes({root, other});
    sampleTree();
    auto inspector = inspect("docs");
    FocusSummaryInspector summary(*model, context.fileActions, nullptr);
    ASSERT_TRUE(summary.showsFocus());
    QPushButton* reveal = inspector->actionButton("Reveal");
    QWidget* summaryHeader = summary.findChildren<QWidget*>().front();
    const VolumePurgeableSection* nodeStorage = inspector->storageSection();
    const VolumePurgeableSection* summaryStorage = summary.storageSection();

    // Another volume changed: nothing to do.
    other.availableCapacity = 1'000;
    setVolumes({root, other});
    EXPECT_EQ(inspector->storageSection(), nodeStorage);
    EXPECT_EQ(summary.storageSection(), summaryStorage);

    // The holding volume's free space moved: only the storage sections follow.
    root.availableCapacity = 30'000'000;
    setVolumes({root, other});
    settle();
    EXPECT_EQ(inspector->storageSection()->figure("Available"),
              QString::fromStdString(ByteFormatter::string(30'000'000, "0 bytes")));
    EXPECT_EQ(summary.storageSection()->figure("Available"),
              QString::fromStdString(ByteFormatter::string(30'000'000, "0 bytes")));
    EXPECT_EQ(inspector->actionButton("Reveal"), reveal);
    EXPECT_EQ(summary.findChildren<QWidget*>().front(), summaryHeader);
    EXPECT_TRUE(inspector->storageSection()->isVisibleTo(inspector.get()) || !inspector->isVisible());
}

// A panel off the screen (switched off, or its screen not shown) counts
// nothing, builds nothing and follows nothing; shown again it inspects the
// model as it is then.
TEST_F(InspectorTest, AHiddenPanelDoesNoWorkAndCatchesUpWhenShown) {
    TreeBuilder b("/r");
    for (int i = 0; i < 4100; ++i) b.file("big/f" + std::to_string(i), 1);
    b.file("small/a.txt", 10);
    adopt(b);
    for (const bool everShown : {true, false}) {
        SCOPED_TRACE(everShown ? "hidden after showing" : "switched off before showing");
        model->navigation().setSelection(node("small"));
        InspectorView panel(context);
        if (everShown) {
            panel.show();
            ASSERT_NE(panel.nodeInspector(), nullptr);
            panel.hide();
        } else {
            panel.setVisible(false);
        }
        EXPECT_EQ(panel.nodeInspector(), nullptr);
        EXPECT_EQ(panel.focusSummary(), nullptr);
        // Changes while hidden start no pass and build no inspector.
        model->navigation().setSelection(node("big"));
        model->mirrors().setSizeMode(model->mirrors().sizeMode() == SizeMode::allocated ? SizeMode::apparent
                                                                                        : SizeMode::allocated);
        EXPECT_EQ(panel.nodeInspector(), nullptr);
        EXPECT_EQ(panel.focusSummary(), nullptr);
        EXPECT_TRUE(panel.findChildren<NodeInspector*>().isEmpty() ||
                    std::all_of(panel.findChildren<NodeInspector*>().begin(),
                                panel.findChildren<NodeInspector*>().end(),
                                [](NodeInspector* stale) { return !stale->statsState().isCalculating(); }));
        panel.show();
        ASSERT_NE(panel.nodeInspector(), nullptr);
        EXPECT_EQ(panel.nodeInspector()->node(), node("big"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel.nodeInspector()->showsBreakdown(); }, 5000));
        panel.hide();
        model->navigation().setSelection(nullptr);
        panel.show();
        EXPECT_NE(panel.focusSummary(), nullptr);
        EXPECT_EQ(panel.nodeInspector(), nullptr);
    }
}

TEST(VolumePurgeableSection, FindsTheLongestMountThatHoldsThePath) {
    const VolumeInfo root = volumeAt("/", 100, 50);
    const VolumeInfo backup = volumeAt("/Volumes/Backup", 100, 50);
    const VolumeInfo data1 = volumeAt("/mnt/da", 100, 50);
    VolumeInfo data2 = volumeAt("/mnt/db", 100, 50);
    VolumeInfo first = volumeAt("/srv/x", 100, 50);
    VolumeInfo second = volumeAt("/srv/x", 200, 50);
    second.name = "second";
    const struct {
        const char* path;
        std::vector<VolumeInfo> volumes;
        std::optional<std::string> found;
    } cases[] = {
        {"/Volumes/Backup/Photos/a.jpg", {root, backup}, "/Volumes/Backup"},
        {"/Volumes/BackupOld/x", {root, backup}, "/"},
        {"/Volumes/Backup", {backup, root}, "/Volumes/Backup"},
        {"/mnt/da/x", {data2, data1}, "/mnt/da"},
        {"/elsewhere", {backup}, std::nullopt},
        {"/anything", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto volume = VolumePurgeableSection::volume(c.path, c.volumes);
        EXPECT_EQ(volume ? std::optional<std::string>(volume->path) : std::nullopt, c.found);
    }
    // Equal lengths: the earlier volume stays.
    EXPECT_EQ(VolumePurgeableSection::volume("/srv/x/y", {first, second})->totalCapacity, 100);

    VolumePurgeableSection shown({root, backup}, "/Volumes/Backup/a");
    EXPECT_EQ(shown.figure("Total"), QStringLiteral("100 bytes"));
    EXPECT_EQ(shown.figure("Purgeable"), QString());  // no purgeable space on Linux
    EXPECT_EQ(shown.caption(), QStringLiteral("Volume figure for Backup, not this item."));
    // Used as df counts it: the blocks reserved for root are not used.
    VolumeInfo reserving = volumeAt("/", 100, 40);
    reserving.reservedCapacity = 5;
    VolumePurgeableSection dfFigures({reserving}, "/home");
    EXPECT_EQ(dfFigures.figure("Used"), QStringLiteral("55 bytes"));
    EXPECT_EQ(dfFigures.figure("Available"), QStringLiteral("40 bytes"));
    EXPECT_EQ(dfFigures.figure("Total"), QStringLiteral("100 bytes"));
    VolumePurgeableSection none({}, "/x");
    EXPECT_FALSE(none.shownVolume());
    EXPECT_TRUE(none.isHidden());
}

}  // namespace
}  // namespace tarnwick::testing
