// Who may include whom: each host reaches the keying library only through its interface, which
// brings none of the library's internals along, and no host includes another's headers. The
// render's few internals are named here with their reason.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestImages.h"

namespace fs = std::filesystem;

namespace {

// The keying library's interface: what a host includes of matte/.
const std::vector<std::string> Interface = {"matte/KeySettings.h", "matte/KeyPlate.h",
                                            "matte/Keyer.h", "matte/GarbageMatte.h",
                                            "matte/Backdrop.h"};

struct Rule {
  const char* folder;
  std::vector<std::string> reaches;  // a folder ("common/") or one header
  bool throughInterface;             // also the library's interface
};

// Folders left out (tests/, bench/, fuzz/) may reach the library's internals.
const std::vector<Rule> Rules = {
    {"matte/", {"matte/", "common/"}, false},
    {"common/", {"common/"}, false},
    // The render samples a clip's frames for its plate (what moved, the running mean, each
    // sample's exposure) and lays the preview's board out with the library's composite.
    {"render/",
     {"render/", "common/", "matte/Plate.h", "matte/Exposure.h", "matte/Composite.h"},
     true},
    {"frei0r/", {"frei0r/", "common/"}, true},
    {"obs/", {"obs/", "common/"}, true},
    {"app/", {"app/", "ui/", "keying/", "vcl/", "common/"}, false},
    {"ui/", {"app/", "ui/", "keying/", "vcl/", "common/"}, false},
    {"keying/", {"app/", "ui/", "keying/", "vcl/", "common/"}, false},
    {"vcl/", {"app/", "ui/", "keying/", "vcl/", "common/"}, false},
};

// What a header the project names as "folder/…" belongs to; other quoted includes are a
// folder's own or a system's.
bool OfTheProject(const std::string& header) {
  return std::any_of(Rules.begin(), Rules.end(),
                     [&](const Rule& rule) { return header.rfind(rule.folder, 0) == 0; });
}

// file, as "folder/Name.h", includes header.
bool Allowed(const Rule& rule, const std::string& file, const std::string& header) {
  const auto reached = [&](const std::string& allowed) {
    return allowed.back() == '/' ? header.rfind(allowed, 0) == 0 : header == allowed;
  };
  const bool throughInterface = std::any_of(Interface.begin(), Interface.end(), reached);
  // What a host includes of the library brings nothing else of it along.
  if (std::find(Interface.begin(), Interface.end(), file) != Interface.end()) {
    return throughInterface || reached("common/");
  }
  return std::any_of(rule.reaches.begin(), rule.reaches.end(), reached) ||
         (rule.throughInterface && throughInterface);
}

// "file: header" for every include under root that crosses the layout.
std::vector<std::string> Crossings(const fs::path& root) {
  static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> crossings;
  for (const Rule& rule : Rules) {
    const fs::path folder = root / rule.folder;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      const std::string name = fs::relative(entry.path(), root).generic_string();
      std::ifstream file(entry.path());
      std::smatch match;
      for (std::string line; std::getline(file, line);) {
        if (!std::regex_search(line, match, include)) continue;
        const std::string header = match[1];
        if (OfTheProject(header) && !Allowed(rule, name, header)) {
          crossings.push_back(name + ": " + header);
        }
      }
    }
  }
  std::sort(crossings.begin(), crossings.end());
  return crossings;
}

TEST(Layout, EveryHostReachesTheLibraryThroughItsInterfaceAndNoHostAnother) {
  EXPECT_EQ(Crossings(FONDILUX_SOURCE_DIR), std::vector<std::string>());
}

TEST(Layout, TellsAnIncludeThatCrossesFromOneThatDoesNot) {
  struct Case {
    const char* name;
    const char* file;
    const char* header;
    bool crosses;
  };
  const Case cases[] = {
      {"a plugin through the interface", "obs/Filter.h", "matte/Keyer.h", false},
      {"a plugin reaching inside the library", "frei0r/Filter.cpp", "matte/CleanKey.h", true},
      {"a plugin including another host", "obs/Filter.cpp", "render/Settings.h", true},
      {"the render through the interface", "render/Job.cpp", "matte/KeyPlate.h", false},
      {"the render's named internals", "render/media/Deep.cpp", "matte/Exposure.h", false},
      {"the render reaching other internals", "render/Preview.cpp", "matte/Refine.h", true},
      {"the library within itself", "matte/Keyer.cpp", "matte/HardKey.h", false},
      {"the interface bringing an internal along", "matte/Keyer.h", "matte/CleanKey.h", true},
      {"the interface within itself", "matte/Keyer.h", "matte/KeySettings.h", false},
      {"the library reaching a host", "matte/Keyer.cpp", "render/Settings.h", true},
      {"what all share reaching the library", "common/ImageFiles.cpp", "matte/Keyer.h", true},
      {"the window program reaching the render", "keying/Run.cpp", "render/Job.h", true},
      {"a test reaching inside", "tests/matte/KeyerTest.cpp", "matte/CleanKey.h", false},
      {"a folder's own header", "frei0r/Plugin.cpp", "frei0r.h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    fs::create_directories(fs::path(c.file).parent_path());
    std::ofstream(c.file) << "#pragma once\n#include <vector>\n  #include \"" << c.header
                          << "\"  // why\n";
    const std::vector<std::string> expected = {std::string(c.file) + ": " + c.header};
    EXPECT_EQ(Crossings(folder.path()), c.crosses ? expected : std::vector<std::string>());
  }
}

}  // namespace
