/*
 * Checks the includes of a source tree against a table of layers and describes each breach as a
 * line of text. readIncludes turns matching include lines into edges from a file to a header;
 * layeringProblems reduces both ends to folders, looks up their rows and gathers the edges between
 * different folders in a graph. cyclesOf searches that graph at the end, so cycles are listed
 * after the problems of single edges.
 */
#include "tests/layers/IncludeLayers.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>

namespace vexlor::test {

namespace {

const std::string treePrefix = "VexlorOS/";

// The folder of a path below VexlorOS/: "VexlorOS/design/widgets/VexlorLabel.h" → "design/widgets".
std::string folderOf(const std::string &path)
{
    // The prefix is cut by length and not compared, so callers must pass paths that start with it;
    // a path shorter than it makes substr throw. A file directly under the prefix gives an empty
    // folder.
    const std::string inside = path.substr(treePrefix.size());
    const size_t slash = inside.rfind('/');
    return slash == std::string::npos ? std::string() : inside.substr(0, slash);
}

// Compares whole path components: "design" holds "design" and "design/widgets", but not "designs",
// because the character after the prefix must be a slash.
bool holds(const std::string &layerFolder, const std::string &folder)
{
    return folder == layerFolder ||
           (folder.size() > layerFolder.size() && folder.compare(0, layerFolder.size(), layerFolder) == 0 &&
            folder[layerFolder.size()] == '/');
}

struct Placement {
    size_t row;
    std::string layerFolder;
};

std::optional<Placement> place(const LayerTable &table, const std::string &folder)
{
    // The longest matching folder wins whatever its row, so "high/sub" beats "high" for
    // "high/sub/x". The comparison is strict: a folder listed twice keeps its first row.
    std::optional<Placement> best;
    for (size_t row = 0; row < table.size(); ++row)
        for (const std::string &layerFolder : table[row])
            if (holds(layerFolder, folder) && (!best || layerFolder.size() > best->layerFolder.size()))
                best = Placement{row, layerFolder};
    return best;
}

// Each cycle of the folder graph once, as "a → b → a", starting from its smallest folder.
std::vector<std::vector<std::string>> cyclesOf(const std::map<std::string, std::set<std::string>> &graph)
{
    std::set<std::vector<std::string>> found;
    std::vector<std::string> path;
    std::set<std::string> onPath;
    // Depth-first search for paths back to `start`. With mid → mid2 and mid2 → mid, the walk from
    // mid records mid, mid2, mid; the walk from mid2 ignores mid because it is smaller. That is
    // what keeps a cycle from being found again from its other folders.
    std::function<void(const std::string &, const std::string &)> walk = [&](const std::string &start,
                                                                             const std::string &node) {
        path.push_back(node);
        onPath.insert(node);
        const auto it = graph.find(node);
        if (it != graph.end())
            for (const std::string &next : it->second) {
                if (next == start) {
                    std::vector<std::string> cycle = path;
                    cycle.push_back(start);
                    found.insert(cycle);
                } else if (next > start && !onPath.count(next)) {
                    walk(start, next);
                }
            }
        // Undone on the way back, so that another branch may pass through the same folder.
        onPath.erase(node);
        path.pop_back();
    };
    for (const auto &[node, targets] : graph)
        walk(node, node);
    return {found.begin(), found.end()};
}

} // namespace

std::vector<IncludeEdge> readIncludes(const std::filesystem::path &root)
{
    static const std::regex include(R"(^\s*#\s*include\s*["<](VexlorOS/[^">]+)[">])");
    std::vector<IncludeEdge> edges;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root / "VexlorOS")) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".h" || extension == ".cpp" || extension == ".inc"))
            files.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps the edges, and so the reports,
    // stable.
    std::sort(files.begin(), files.end());
    for (const auto &file : files) {
        std::ifstream in(file);
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            std::smatch match;
            // The pattern is slow under the sanitizers: only lines that can match try it.
            if (text.find("VexlorOS/") != std::string::npos && std::regex_search(text, match, include))
                edges.push_back({std::filesystem::relative(file, root).generic_string(), number, match[1].str()});
        }
    }
    return edges;
}

std::vector<std::string> layeringProblems(const LayerTable &table, const std::vector<IncludeEdge> &edges)
{
    std::vector<std::string> problems;
    std::set<std::string> unplaced;
    std::map<std::string, std::set<std::string>> graph;
    const auto placeOrReport = [&](const std::string &folder) {
        std::optional<Placement> placement = place(table, folder);
        // The insert succeeds once per folder, so a folder without a row is reported once however
        // many edges touch it.
        if (!placement && unplaced.insert(folder).second)
            problems.push_back("the folder VexlorOS/" + folder + " has no layer: add it to the table");
        return placement;
    };
    for (const IncludeEdge &edge : edges) {
        const std::string from = folderOf(edge.file);
        const std::string to = folderOf(edge.target);
        const std::optional<Placement> source = placeOrReport(from);
        const std::optional<Placement> target = placeOrReport(to);
        // Includes within one folder stay out of the graph, where they would show up as the cycle
        // "a → a".
        if (!source || !target || from == to)
            continue;
        // Upward edges enter the graph too: one can be reported for itself and again as part of a
        // cycle.
        graph[from].insert(to);
        if (target->row > source->row)
            problems.push_back(edge.file + ":" + std::to_string(edge.line) + ": includes " + edge.target +
                               ", a layer above it (" + source->layerFolder + " → " + target->layerFolder + ")");
    }
    for (const std::vector<std::string> &cycle : cyclesOf(graph)) {
        std::string text = "a cycle between folders:";
        for (size_t i = 0; i < cycle.size(); ++i)
            text += (i == 0 ? " " : " → ") + cycle[i];
        problems.push_back(text);
    }
    return problems;
}

} // namespace vexlor::test
