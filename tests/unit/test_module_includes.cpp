// test_module_includes.cpp: the modules of src/ depend one way only: a module depends on another
// when its source or header includes the other's header, and no chain of such includes comes back
// to where it started; the common header includes no module's header.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path SOURCE_DIR = fs::path(KAVIX_SOURCE_DIR) / "src";
const char COMMON_HEADER[] = "kavix.h";

using Graph = std::map<std::string, std::set<std::string>>;

// The headers a file includes with quotes, by module name ("draw" for "draw.h").
std::vector<std::string> quoted_includes(const fs::path &p)
{
    const std::string directive = "#include \"";
    const std::string header_end = ".h\"";
    std::vector<std::string> names;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, directive.size(), directive) != 0)
            continue;
        size_t end = line.find(header_end, directive.size());
        if (end != std::string::npos)
            names.push_back(line.substr(directive.size(), end - directive.size()));
    }
    return names;
}

// Module -> the modules it includes; a header without a module of src/ (generated, a library's)
// is no module.
Graph module_graph()
{
    Graph g;
    for (const fs::directory_entry &e : fs::directory_iterator(SOURCE_DIR)) {
        std::string ext = e.path().extension().string();
        if (ext == ".cpp" || ext == ".h")
            g[e.path().stem().string()];
    }
    for (auto &[module, deps] : g) {
        for (const char *ext : {".cpp", ".h"}) {
            fs::path file = SOURCE_DIR / (module + ext);
            if (!fs::exists(file))
                continue;
            for (const std::string &inc : quoted_includes(file))
                if (inc != module && g.count(inc))
                    deps.insert(inc);
        }
    }
    return g;
}

// Depth-first walk: the first chain of includes that comes back to a module on the walk's path,
// as "a -> b -> a"; empty when there is none.
struct CircleFinder {
    const Graph &g;
    std::map<std::string, int> state; // 0 unseen, 1 on the path, 2 done
    std::vector<std::string> path;

    std::string from(const std::string &m)
    {
        state[m] = 1;
        path.push_back(m);
        for (const std::string &d : g.at(m)) {
            if (state[d] == 1)
                return chain_back_to(d);
            if (state[d] == 0) {
                std::string found = from(d);
                if (!found.empty())
                    return found;
            }
        }
        path.pop_back();
        state[m] = 2;
        return "";
    }

    std::string chain_back_to(const std::string &d) const
    {
        std::string chain;
        bool in_circle = false;
        for (const std::string &m : path) {
            in_circle = in_circle || m == d;
            if (in_circle)
                chain += m + " -> ";
        }
        return chain + d;
    }
};

std::string first_circle(const Graph &g)
{
    CircleFinder finder{g, {}, {}};
    for (const auto &entry : g) {
        if (finder.state[entry.first] != 0)
            continue;
        std::string found = finder.from(entry.first);
        if (!found.empty())
            return found;
    }
    return "";
}

TEST(ModuleIncludes, NoModuleComesBackToItselfThroughItsIncludes)
{
    Graph g = module_graph();
    ASSERT_TRUE(g.count("main") && g.count("draw") && g.count("netsession")) << "src/ not found at " << SOURCE_DIR;
    EXPECT_EQ(first_circle(g), "") << "a circle of includes between modules";
}

TEST(ModuleIncludes, TheCircleFinderSeesACircleAndAChainThatIsNone)
{
    Graph chain = {{"a", {"b"}}, {"b", {"c"}}, {"c", {}}, {"d", {"b", "c"}}};
    EXPECT_EQ(first_circle(chain), "");
    Graph circle = {{"a", {"b"}}, {"b", {"c"}}, {"c", {"d"}}, {"d", {"b"}}};
    EXPECT_EQ(first_circle(circle), "b -> c -> d -> b");
}

TEST(ModuleIncludes, TheCommonHeaderIncludesNoModule)
{
    Graph g = module_graph();
    EXPECT_EQ(g.at("kavix"), std::set<std::string>{}) << COMMON_HEADER << " includes a module's header";
}

} // namespace
