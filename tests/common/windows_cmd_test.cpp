/*
 * Checks how a batch file is prepared for the Windows command interpreter. It must recognise .cmd
 * and .bat paths in any letter case, quote each argument for the C runtime and then caret-escape
 * it twice, and caret-escape the program path once. It must build a cmd.exe call with /d /s /c,
 * taking the program from ComSpec when it is given. Any argument holding a line feed, carriage
 * return or NUL makes the whole call fail.
 */
#include "velkarin/common/windows_cmd.hpp"

#include <gtest/gtest.h>

namespace velkarin::common {
namespace {

TEST(WindowsCmd, RecognisesBatchFiles) {
    for (const char* yes : {"x.cmd", "C:\\a\\x.CMD", "x.bat", "x.Bat"})
        EXPECT_TRUE(isWindowsBatchFile(yes)) << yes;
    // Only the extension after a dot counts, so a bare cmd or bat and a longer suffix are refused.
    for (const char* no : {"x.exe", "cmd", "bat", "x.cmdx", ""}) EXPECT_FALSE(isWindowsBatchFile(no)) << no;
}

TEST(WindowsCmd, EscapesArgumentsTwiceForTheInterpreter) {
    struct Case {
        const char* arg;
        const char* escaped;
    };
    // Each case: first the argument quoted for the C runtime, then carets added in two rounds.
    const Case cases[] = {
        {"hello", R"(^^^"hello^^^")"},
        {"", R"(^^^"^^^")"},
        {"a b", R"(^^^"a^^^ b^^^")"},
        {R"(say "hi")", R"(^^^"say^^^ \^^^"hi\^^^"^^^")"},
        {R"(a\\"b)", R"(^^^"a\\\\\^^^"b^^^")"},  // backslashes before a quote are doubled
        {R"(C:\dir\)", R"(^^^"C:\dir\\^^^")"},   // trailing backslashes are doubled
        {R"(a\b)", R"(^^^"a\b^^^")"},            // other backslashes stay
        {"%PATH%", R"(^^^"^^^%PATH^^^%^^^")"},
        {"a&b|c<d>e^f", R"(^^^"a^^^&b^^^|c^^^<d^^^>e^^^^f^^^")"},
        {"(x)[y]!;,*?`", R"(^^^"^^^(x^^^)^^^[y^^^]^^^!^^^;^^^,^^^*^^^?^^^`^^^")"},
    };
    // Worked case for "a b". The first round yields ^"a^ b^". The second round puts a caret before
    // every special character, including the carets themselves, which gives ^^^"a^^^ b^^^".
    for (const auto& c : cases) EXPECT_EQ(escapeWindowsCmdArgument(c.arg), c.escaped) << c.arg;
}

TEST(WindowsCmd, EscapesTheProgramPathOnce) {
    // The path is not quoted. Its space and parenthesis characters each get a single caret.
    EXPECT_EQ(escapeWindowsCmdCommand(R"(C:\Program Files (x86)\tool.cmd)"),
              R"(C:\Program^ Files^ ^(x86^)\tool.cmd)");
}

TEST(WindowsCmd, BuildsTheInterpreterCall) {
    const auto withComSpec =
        windowsBatchCommand(R"(C:\t\x.cmd)", {"a b", "-v"}, {{"ComSpec", R"(C:\W\cmd.exe)"}});
    ASSERT_TRUE(withComSpec.ok());
    EXPECT_EQ(withComSpec->program, R"(C:\W\cmd.exe)");
    // The whole command line sits inside one outer pair of plain quotes. Within it, the path is
    // escaped once and each argument twice, joined by single spaces.
    EXPECT_EQ(withComSpec->args,
              (std::vector<std::string>{"/d", "/s", "/c", R"("C:\t\x.cmd ^^^"a^^^ b^^^" ^^^"-v^^^"")"}));

    const auto withoutComSpec = windowsBatchCommand(R"(x.bat)", {}, {});
    ASSERT_TRUE(withoutComSpec.ok());
    // With no ComSpec in the given environment, the program is the bare name cmd.exe.
    EXPECT_EQ(withoutComSpec->program, "cmd.exe");
    EXPECT_EQ(withoutComSpec->args, (std::vector<std::string>{"/d", "/s", "/c", "\"x.bat\""}));
}

TEST(WindowsCmd, RefusesLineBreaksAndNul) {
    for (const std::string& bad : {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
        // The bad argument comes after a valid one, so an earlier good argument must not let it
        // through.
        const auto r = windowsBatchCommand("x.cmd", {"fine", bad}, {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "Windows .cmd kabuğuna satır sonu içeren argüman verilemez");
    }
}

}  // namespace
}  // namespace velkarin::common
