#include "velkarin/common/find_on_path.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace velkarin::common {
namespace {

using velkarin::testing::TempDir;

// Folders a, b and c, with:
//   a/tool (not executable), a/dir-tool/ (a folder), b/tool, b/dir-tool (executable),
//   a/win.bat, b/win.exe, c/WIN.CMD-less c/win.cmd, c/plain (no extension, not executable)
class FindOnPath : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("a/tool", "#!/bin/sh\n", 0644);
        dir.write("b/tool", "#!/bin/sh\n", 0755);
        dir.write("a/dir-tool/x", "", 0755);
        dir.write("b/dir-tool", "#!/bin/sh\n", 0755);
        dir.write("a/win.bat", "", 0644);
        dir.write("b/win.exe", "", 0644);
        dir.write("c/only.cmd", "", 0644);
        dir.write("c/bare", "", 0644);
    }
    std::string at(const char* name) const { return (dir / name).string(); }

    TempDir dir;
};

TEST_F(FindOnPath, PosixTakesTheFirstExecutableInPathOrder) {
    const std::string a = at("a"), b = at("b");
    struct Case {
        EnvMap env;
        const char* name;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        {{{"PATH", a + ":" + b}}, "tool", at("b/tool")},  // a/tool is not executable
        {{{"PATH", b + ":" + a}}, "tool", at("b/tool")},
        {{{"PATH", a + ":" + b}}, "dir-tool", at("b/dir-tool")},  // a folder is not a program
        {{{"Path", a + ":" + b}}, "tool", at("b/tool")},          // the other spelling
        {{{"PATH", "::" + a + ":::" + b + ":"}}, "tool", at("b/tool")},
        {{{"PATH", "\"" + b + "\""}}, "tool", at("b/tool")},  // one pair of quotes stripped
        {{{"PATH", a}}, "tool", std::nullopt},
        {{{"PATH", a + ":" + b}}, "missing", std::nullopt},
        {{{"PATH", a + ";" + b}}, "tool", std::nullopt},  // ";" separates only on Windows
        {{}, "tool", std::nullopt},
        {{{"PATH", b}}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findOnPath(c.name, c.env, "linux"), c.found) << c.name << " in " << c.env.begin()->second;
        EXPECT_EQ(findOnPath(c.name, c.env, "darwin"), c.found) << c.name;
    }
}

TEST_F(FindOnPath, WindowsTriesPathExtensionsInLowerCaseFolderByFolder) {
    const std::string a = at("a"), b = at("b"), c = at("c");
    struct Case {
        EnvMap env;
        const char* name;
        std::optional<std::string> found;
    };
    const Case cases[] = {
        // Default extensions; folders first, then extensions: a/win.bat wins over b/win.exe.
        {{{"PATH", a + ";" + b}}, "win", at("a/win.bat")},
        {{{"PATH", b + ";" + a}}, "win", at("b/win.exe")},
        // Extensions come from PATHEXT, lower-cased; existence is enough on Windows.
        {{{"Path", a + ";" + b}, {"PATHEXT", ".EXE"}}, "win", at("b/win.exe")},
        {{{"PATH", c}, {"PATHEXT", ";.CMD;"}}, "only", at("c/only.cmd")},
        {{{"PATH", "\"" + c + "\""}}, "only", at("c/only.cmd")},
        // The bare name is never tried, and ":" does not separate.
        {{{"PATH", c}}, "bare", std::nullopt},
        {{{"PATH", a + ":" + b}}, "win", std::nullopt},
        {{{"PATH", a}, {"PATHEXT", ".EXE"}}, "win", std::nullopt},
    };
    for (const auto& cs : cases) EXPECT_EQ(findOnPath(cs.name, cs.env, "win32"), cs.found) << cs.name;
}

}  // namespace
}  // namespace velkarin::common
