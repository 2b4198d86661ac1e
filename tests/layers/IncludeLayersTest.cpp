#include "tests/layers/IncludeLayers.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

using namespace vexlor::test;

namespace {

// The layers of VexlorOS/, lowest first (DESIGN.md, "Layers"). A new folder goes into the row of
// its layer; a row of several folders lets them include each other, so keep rows narrow.
const LayerTable productLayers = {
    {"platform"},                              // our layers over the OS, with async, ui, theme, speech…
    {"model"},                                 // control-plane records and their coding
    {"client"},                                // HTTP, event stream, services
    {"design"},                                // design core: tokens, markdown (no widgets)
    {"sessions", "projects", "local_runtime"}, // the stores of conversations, projects, local runs
    {"inbox"},                                 // inbox, subagents, automations, session start
    {"fixtures"},                              // fakes and samples: beside the stores, never below
    {"navigation"},                            // routes and deep links
    {"design/widgets"},                        // the design system's widgets
    {"screen_context"},                        // what the shell lends a screen, shell-independent
    {"screens", "screens/session"},            // the screens
    {"shell"},                                 // the window shell
    {"app"},                                   // composition root and the program
};

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

} // namespace

TEST(IncludeLayers, TheTreeKeepsToItsLayers)
{
    const std::vector<IncludeEdge> edges = readIncludes(VEXLOR_SOURCE_DIR);
    ASSERT_GT(edges.size(), 500u) << "the includes of " << VEXLOR_SOURCE_DIR << " were not read";
    const std::vector<std::string> problems = layeringProblems(productLayers, edges);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(IncludeLayers, FindsUpwardIncludesCyclesAndFoldersWithoutALayer)
{
    const LayerTable table = {{"low"}, {"mid", "mid2"}, {"high"}, {"high/sub"}};
    const auto edge = [](std::string file, std::string target) { return IncludeEdge{std::move(file), 3, target}; };
    struct Case {
        const char *name;
        std::vector<IncludeEdge> edges;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"down, sideways without a cycle, and within a folder",
         {edge("VexlorOS/high/A.cpp", "VexlorOS/low/B.h"), edge("VexlorOS/mid/A.h", "VexlorOS/mid2/B.h"),
          edge("VexlorOS/high/sub/A.h", "VexlorOS/high/B.h"), edge("VexlorOS/low/A.cpp", "VexlorOS/low/A.h")},
         {}},
        {"up one layer",
         {edge("VexlorOS/low/A.h", "VexlorOS/mid/B.h")},
         {"VexlorOS/low/A.h:3: includes VexlorOS/mid/B.h, a layer above it (low → mid)"}},
        {"a subfolder has the layer of its own row, above its parent's",
         {edge("VexlorOS/high/A.cpp", "VexlorOS/high/sub/B.h")},
         {"VexlorOS/high/A.cpp:3: includes VexlorOS/high/sub/B.h, a layer above it (high → high/sub)"}},
        {"a cycle inside one layer",
         {edge("VexlorOS/mid/A.cpp", "VexlorOS/mid2/B.h"), edge("VexlorOS/mid2/B.cpp", "VexlorOS/mid/A.h")},
         {"a cycle between folders: mid → mid2 → mid"}},
        {"a folder the table does not name",
         {edge("VexlorOS/elsewhere/A.cpp", "VexlorOS/low/B.h")},
         {"the folder VexlorOS/elsewhere has no layer: add it to the table"}},
    };
    for (const Case &row : cases)
        EXPECT_EQ(layeringProblems(table, row.edges), row.problems) << row.name;
}

TEST(IncludeLayers, ReadsBothIncludeFormsWithTheirLines)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const std::filesystem::path root = scratch.path().toStdString();
    std::filesystem::create_directories(root / "VexlorOS/a");
    std::ofstream(root / "VexlorOS/a/A.cpp") << "#include \"VexlorOS/a/A.h\"\n\n"
                                                "  #  include <VexlorOS/b/B.h>\n"
                                                "#include <QString>\n"
                                                "// #include \"VexlorOS/c/C.h\"\n";
    std::ofstream(root / "VexlorOS/a/notes.txt") << "#include \"VexlorOS/d/D.h\"\n";
    const std::vector<IncludeEdge> edges = readIncludes(root);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].file, "VexlorOS/a/A.cpp");
    EXPECT_EQ(edges[0].line, 1);
    EXPECT_EQ(edges[0].target, "VexlorOS/a/A.h");
    EXPECT_EQ(edges[1].line, 3);
    EXPECT_EQ(edges[1].target, "VexlorOS/b/B.h");
}
