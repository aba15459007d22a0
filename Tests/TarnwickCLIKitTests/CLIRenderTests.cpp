// Tests of the scan listing renderers: selection (order, ties, depth, top,
// shares), the exact human, JSON and CSV texts, and the escaping that keeps
// hostile names from breaking or hijacking the output.
#include "TarnwickCLIKit/CLIRender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "Support/SmallStack.h"
#include "Support/TreeBuilder.h"

namespace tarnwick {
namespace {

using testing::FileOptions;
using testing::TreeBuilder;

// /r: docs/a.txt (2 MB), b.bin (1 MB); allocated sizes differ from logical.
NodeRef smallTree() {
    TreeBuilder builder("/r");
    builder.file("docs/a.txt", 2'000'000, {.allocatedSize = 2'002'944});
    builder.file("b.bin", 1'000'000, {.allocatedSize = 1'003'520});
    return builder.build();
}

// /r: big/inner/f (6 MB), big/g (3 MB), B and a (1 MB each, a tie), zero (0).
// In the allocated mode "a" is larger than "B".
NodeRef orderTree() {
    TreeBuilder builder("/r");
    builder.file("big/inner/f", 6'000'000);
    builder.file("big/g", 3'000'000);
    builder.file("B", 1'000'000);
    builder.file("a", 1'000'000, {.allocatedSize = 5'000'000});
    builder.file("zero", 0);
    return builder.build();
}

TEST(CLIRenderHuman, ListsChildrenToTheDepthWithSharesOfTheParent) {
    const NodeRef root = orderTree();
    EXPECT_EQ(CLIRender::humanListing(*root, SizeMode::apparent, 3, std::nullopt),
              "9 MB  81.8%  big\n"
              "6 MB  66.7%    inner\n"
              "6 MB  100.0%      f\n"
              "3 MB  33.3%    g\n"
              "1 MB  9.1%  B\n"
              "1 MB  9.1%  a\n"
              "0 bytes  0.0%  zero\n"
              "11 MB  total\n");
}

// On disk a folder counts its own blocks: each share is of the parent's
// whole size, so a folder's children's shares add up to less than 100 %.
TEST(CLIRenderHuman, SharesAreOfTheParentsSizeItsOwnBlocksIncluded) {
    TreeBuilder builder("/r");
    builder.folder("")->setOwnAllocatedSize(1'000);
    builder.folder("docs")->setOwnAllocatedSize(1'000);
    builder.file("docs/a", 4'000);
    builder.file("b", 4'000);
    const NodeRef root = builder.build();
    EXPECT_EQ(CLIRender::humanListing(*root, SizeMode::allocated, 2, std::nullopt),
              "5 KB  50.0%  docs\n"
              "4 KB  80.0%    a\n"
              "4 KB  40.0%  b\n"
              "10 KB  total\n");
}

TEST(CLIRenderHuman, SortsAndTotalsBySizeMode) {
    const NodeRef root = orderTree();
    EXPECT_EQ(CLIRender::humanListing(*root, SizeMode::allocated, 1, std::nullopt),
              "9 MB  60.0%  big\n"
              "5 MB  33.3%  a\n"
              "1 MB  6.7%  B\n"
              "0 bytes  0.0%  zero\n"
              "15 MB  total\n");
}

TEST(CLIRenderHuman, TopCutsEachLevelBeforeTheSharesAreTaken) {
    const NodeRef root = orderTree();
    EXPECT_EQ(CLIRender::humanListing(*root, SizeMode::apparent, 2, 1),
              "9 MB  81.8%  big\n"
              "6 MB  66.7%    inner\n"
              "11 MB  total\n");
}

TEST(CLIRenderHuman, DepthOrTopOfZeroOrBelowPrintsTheTotalAlone) {
    const NodeRef root = orderTree();
    for (const auto& [depth, top] :
         std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>>{
             {0, std::nullopt}, {-5, std::nullopt}, {1, 0}, {3, -1}}) {
        EXPECT_EQ(CLIRender::humanListing(*root, SizeMode::apparent, depth, top), "11 MB  total\n")
            << depth;
    }
}

TEST(CLIRenderHuman, ReclaimableModeListsCloneSharedItemsAtZero) {
    TreeBuilder builder("/r");
    // A clone: large on disk, but none of its blocks is its own.
    builder.file("clone.img", 50'000'000,
                 {.allocatedSize = 50'003'968, .privateSize = 0, .extFlags = 0x40});
    builder.file("own.bin", 2'000'000);
    const NodeRef root = builder.build();
    EXPECT_EQ(CLIRender::humanListing(*root, SizeMode::reclaimable, 1, std::nullopt),
              "2 MB  100.0%  own.bin\n"
              "0 bytes  0.0%  clone.img\n"
              "2 MB  total\n");
}

TEST(CLIRenderHuman, ZeroSizedParentGivesZeroSharesAndTinySharesReadBelowOneTenth) {
    TreeBuilder builder("/r");
    builder.file("empty/nothing", 0);
    builder.file("tiny", 1);
    builder.file("huge", 9'999'999);
    const NodeRef root = builder.build();
    EXPECT_EQ(CLIRender::humanListing(*root, SizeMode::apparent, 2, std::nullopt),
              "10 MB  100.0%  huge\n"
              "1 byte  <0.1%  tiny\n"
              "0 bytes  0.0%  empty\n"
              "0 bytes  0.0%    nothing\n"
              "10 MB  total\n");
}

TEST(CLIRenderHuman, EscapesControlCharactersAndInvalidBytesInNames) {
    TreeBuilder builder("/r");
    builder.file("evil\x1b[2J\n.txt", 2'000'000);
    builder.file("bad\xff\xfe.bin", 1'000'000);
    const NodeRef root = builder.build();
    EXPECT_EQ(CLIRender::humanListing(*root, SizeMode::apparent, 1, std::nullopt),
              "2 MB  66.7%  evil\\x1B[2J\\n.txt\n"
              "1 MB  33.3%  bad\xEF\xBF\xBD\xEF\xBF\xBD.bin\n"
              "3 MB  total\n");
}

TEST(CLIRenderListedScan, KeepsTheFieldsOfEveryPrintedNode) {
    const NodeRef root = smallTree();
    const CLIListedScan scan = CLIRender::listedScan(*root, SizeMode::allocated, 2, std::nullopt);
    EXPECT_EQ(scan.path, "/r");
    EXPECT_EQ(scan.totalSize, 3'000'000);
    EXPECT_EQ(scan.totalAllocatedSize, 3'006'464);
    EXPECT_EQ(scan.selectedTotal, 3'006'464);
    ASSERT_EQ(scan.children.size(), 2u);
    const CLIListedNode& docs = scan.children[0];
    EXPECT_EQ(docs.name, "docs");
    EXPECT_EQ(docs.path, "/r/docs");
    EXPECT_TRUE(docs.isDirectory);
    EXPECT_EQ(docs.selected, 2'002'944);
    EXPECT_DOUBLE_EQ(docs.share, 2'002'944.0 / 3'006'464.0);
    EXPECT_EQ(docs.depth, 0);
    ASSERT_EQ(docs.children.size(), 1u);
    EXPECT_EQ(docs.children[0].depth, 1);
    EXPECT_EQ(docs.children[0].path, "/r/docs/a.txt");
    EXPECT_TRUE(docs.children[0].children.empty());
}

TEST(CLIRenderListedScan, WalksADeepTreeWithoutRecursion) {
    // 1,500 levels on a 64 KiB stack: selecting, printing or writing JSON
    // with one call per level (or two nested containers per level) would
    // overflow it. The depth stays modest because every line carries its
    // full path and indentation, so the texts grow with the square of it.
    constexpr int kLevels = 1500;
    TreeBuilder builder("/r");
    std::string path;
    for (int i = 0; i < kLevels; ++i) path += "d/";
    builder.file(path + "f", 7);
    const NodeRef root = builder.build();
    int levels = 0;
    std::string leafName, human;
    std::optional<std::string> json;
    testing::runOnSmallStack(64 * 1024, [&] {
        const CLIListedScan scan =
            CLIRender::listedScan(*root, SizeMode::apparent, 1'000'000, std::nullopt);
        const CLIListedNode* node = &scan.children.at(0);
        levels = 1;
        while (!node->children.empty()) {
            node = &node->children[0];
            ++levels;
        }
        leafName = node->name;
        human = CLIRender::human(scan);
        auto written = CLIRender::json(scan);
        if (written.ok()) json = std::move(*written);
    });
    EXPECT_EQ(levels, kLevels + 1);
    EXPECT_EQ(leafName, "f");
    EXPECT_EQ(std::count(human.begin(), human.end(), '\n'), kLevels + 2);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(std::count(json->begin(), json->end(), '{'), kLevels + 2);
    EXPECT_EQ(std::count(json->begin(), json->end(), '}'), kLevels + 2);
    EXPECT_THAT(*json, ::testing::HasSubstr("\"name\": \"f\""));
    EXPECT_THAT(*json, ::testing::EndsWith("\n}\n"));
}

TEST(CLIRenderJson, WritesThePrettySortedObject) {
    const NodeRef root = smallTree();
    const auto text =
        CLIRender::json(CLIRender::listedScan(*root, SizeMode::apparent, 2, std::nullopt));
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text,
              R"({
  "children": [
    {
      "allocatedSize": 2002944,
      "children": [
        {
          "allocatedSize": 2002944,
          "isDirectory": false,
          "name": "a.txt",
          "path": "/r/docs/a.txt",
          "reclaimableSize": 2002944,
          "share": 1.0,
          "size": 2000000
        }
      ],
      "isDirectory": true,
      "name": "docs",
      "path": "/r/docs",
      "reclaimableSize": 2002944,
      "share": 0.6666666666666666,
      "size": 2000000
    },
    {
      "allocatedSize": 1003520,
      "isDirectory": false,
      "name": "b.bin",
      "path": "/r/b.bin",
      "reclaimableSize": 1003520,
      "share": 0.3333333333333333,
      "size": 1000000
    }
  ],
  "path": "/r",
  "sizeMode": "apparent",
  "total": 3000000,
  "totalAllocatedSize": 3006464,
  "totalReclaimableSize": 3006464,
  "totalSize": 3000000,
  "version": 1
}
)");
}

TEST(CLIRenderJson, KeepsAnEmptyChildrenArrayAtTheTopOnly) {
    const NodeRef root = smallTree();
    const auto none =
        CLIRender::json(CLIRender::listedScan(*root, SizeMode::allocated, 0, std::nullopt));
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(nlohmann::json::parse(*none).at("children"), nlohmann::json::array());
    const auto one =
        CLIRender::json(CLIRender::listedScan(*root, SizeMode::allocated, 1, std::nullopt));
    ASSERT_TRUE(one.ok());
    const auto parsed = nlohmann::json::parse(*one);
    for (const auto& child : parsed.at("children"))
        EXPECT_FALSE(child.contains("children")) << child.dump();
}

TEST(CLIRenderJson, CarriesHostileAndInvalidNamesAsValidJsonText) {
    TreeBuilder builder("/r\xff");
    builder.file("q\"\\\n\x1b\xc3", 5);
    const NodeRef root = builder.build();
    const auto text =
        CLIRender::json(CLIRender::listedScan(*root, SizeMode::apparent, 1, std::nullopt));
    ASSERT_TRUE(text.ok()) << text.error();
    const auto parsed = nlohmann::json::parse(*text);
    EXPECT_EQ(parsed.at("path"), "/r\xEF\xBF\xBD");
    EXPECT_EQ(parsed.at("children").at(0).at("name"), "q\"\\\n\x1b\xEF\xBF\xBD");
    EXPECT_EQ(text->find('\x1b'), std::string::npos) << "control characters are escaped in JSON";
}

TEST(CLIRenderJson, ReportsASerializationFailureInsteadOfAnEmptyObject) {
    const auto text = CLIRender::jsonText(nlohmann::json{{"name", "\xff"}});
    ASSERT_FALSE(text.ok());
    EXPECT_THAT(text.error(), ::testing::StartsWith("The output could not be written as JSON: "));
}

TEST(CLIRenderCsv, WritesHeaderAndOneLinePerNodeInPreOrder) {
    const NodeRef root = smallTree();
    EXPECT_EQ(CLIRender::csv(CLIRender::listedScan(*root, SizeMode::apparent, 2, std::nullopt)),
              "name,path,isDirectory,size,allocatedSize,reclaimableSize,share\n"
              "docs,/r/docs,true,2000000,2002944,2002944,0.6666666666666666\n"
              "a.txt,/r/docs/a.txt,false,2000000,2002944,2002944,1.0\n"
              "b.bin,/r/b.bin,false,1000000,1003520,1003520,0.3333333333333333\n");
    EXPECT_EQ(CLIRender::csv(CLIRender::listedScan(*root, SizeMode::apparent, 0, std::nullopt)),
              "name,path,isDirectory,size,allocatedSize,reclaimableSize,share\n");
}

TEST(CLIRenderCsv, QuotesFieldsThatNeedItAndLeavesFormulasAlone) {
    TreeBuilder builder("/r");
    builder.file("a,b", 4);
    builder.file("say \"hi\"", 3);
    builder.file("two\nlines\r", 2);
    builder.file("=SUM(A1)", 1);
    const NodeRef root = builder.build();
    EXPECT_EQ(CLIRender::csv(CLIRender::listedScan(*root, SizeMode::apparent, 1, std::nullopt)),
              "name,path,isDirectory,size,allocatedSize,reclaimableSize,share\n"
              "\"a,b\",\"/r/a,b\",false,4,4,4,0.4\n"
              "\"say \"\"hi\"\"\",\"/r/say \"\"hi\"\"\",false,3,3,3,0.3\n"
              "\"two\nlines\r\",\"/r/two\nlines\r\",false,2,2,2,0.2\n"
              "=SUM(A1),/r/=SUM(A1),false,1,1,1,0.1\n");
}

TEST(CLIRenderCsv, WritesTheShortestDecimalOfEachShare) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0.0"},       {0.5, "0.5"},
        {1.0, "1.0"},       {0.0001, "0.0001"},
        {0.00001, "1e-05"}, {2.5e-06, "2.5e-06"},
        {0.1, "0.1"},       {1.0 / 3.0, "0.3333333333333333"},
        {123.0, "123.0"},   {0x1p54, "18014398509481984.0"},
        {1e17, "1e+17"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(CLIRender::shortestDecimal(value), text) << text;
}

}  // namespace
}  // namespace tarnwick
