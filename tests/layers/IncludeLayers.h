#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexlor::test {

// The layers of the source tree, lowest first. A row lists the folders (below VexlorOS/) of one
// layer; a file belongs to the row of the longest folder that holds it ("design/widgets" before
// "design"). A folder may include its own layer and the layers below, never one above; folders of
// one layer may include each other as long as no cycle forms.
using LayerTable = std::vector<std::vector<std::string>>;

// An `#include "VexlorOS/…"` of one file of the tree.
struct IncludeEdge {
    std::string file; // relative to the tree's root, e.g. "VexlorOS/sessions/ContextStore.h"
    int line = 0;
    std::string target; // the included path as written
};

// Every `#include "VexlorOS/…"` (or <VexlorOS/…>) of the .h, .cpp and .inc files under root/VexlorOS.
std::vector<IncludeEdge> readIncludes(const std::filesystem::path &root);

// What is wrong with the includes against the table: one line per upward include, per file or
// included header in a folder the table does not name, and per cycle between folders. Empty
// when the tree keeps to its layers.
std::vector<std::string> layeringProblems(const LayerTable &table, const std::vector<IncludeEdge> &edges);

} // namespace vexlor::test
