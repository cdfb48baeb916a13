// The calculation layer builds into its own library, which the desktop shell, the benches and the
// tests link without the web application: its sources include only their own headers and read no
// file the web application ships.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Quoted includes that name anything outside calc/, one "line: text" each.
std::vector<std::string> foreign_includes(const std::string& source) {
  std::vector<std::string> found;
  std::istringstream in(source);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    const auto hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line[hash] != '#') continue;
    const auto word = line.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
    const auto quote = line.find('"', word + 7);
    if (quote == std::string::npos) continue;  // <system header>
    if (line.compare(quote + 1, 5, "calc/") != 0) found.push_back(std::to_string(n) + ": " + line);
  }
  return found;
}

// Names of the web application's own folders and of the build's source root, which the server uses
// to find them.
const std::vector<std::string> WEB_FILES = {"static/", "templates/", "WERKKALK_SOURCE_ROOT"};

std::vector<fs::path> calc_sources() {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(WERKKALK_SOURCE_ROOT) / "app/calc")) {
    const auto ext = e.path().extension();
    if (e.is_regular_file() && (ext == ".cpp" || ext == ".hpp")) out.push_back(e.path());
  }
  return out;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Layering, IncludeCheckFlagsWhatLeavesTheCalculationLayer) {
  const std::string source =
      "#include \"calc/common/text.hpp\"\n"
      "#include <vector>\n"
      "#include \"site/hubs.hpp\"\n"
      "  #  include \"http/app.hpp\"\n"
      "#include \"../routes/core.hpp\"\n"
      "// #include \"i18n/table.hpp\" in a comment\n"
      "#define include \"template/x.hpp\"\n";
  EXPECT_EQ(foreign_includes(source), (std::vector<std::string>{"3: #include \"site/hubs.hpp\"",
                                                                "4:   #  include \"http/app.hpp\"",
                                                                "5: #include \"../routes/core.hpp\""}));
}

TEST(Layering, CalculationSourcesIncludeNoWebCodeAndNameNoWebFiles) {
  const auto sources = calc_sources();
  ASSERT_GT(sources.size(), 100u);
  for (const auto& path : sources) {
    const std::string text = read(path);
    EXPECT_EQ(foreign_includes(text), std::vector<std::string>{}) << path;
    for (const auto& name : WEB_FILES) EXPECT_EQ(text.find(name), std::string::npos) << path << " names " << name;
  }
}

}  // namespace
