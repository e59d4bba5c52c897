/*
 * Checks the text helpers that shape log lines and the call-stack helpers behind the screen
 * output. LogLineFormat turns a level into a fixed-width code and a screen mark, derives the
 * bracketed tag, prints UTC dates and redacts file lines. CallStack filters and annotates the
 * frame strings that CallStack::current returns. Each test compares exact strings, so any change
 * in spacing or wording breaks it.
 */
#include "core/logging/CallStack.h"
#include "core/logging/LogLineFormat.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv {
namespace {

TEST(LogLineFormat, EveryLevelHasItsCodeAndDebugMark) {
    struct Case {
        LogLevel level;
        std::string code;
        std::string symbol;
    };
    // Each code is a letter, a bar and a star column padded to six characters, and the debug mark
    // is the symbol, one blank, then the code. 0 and 2, which are not in the listed set, get the
    // same question-mark code and symbol as 255.
    const Case cases[] = {
        {1, "E|*** ", "\U0001F6D1"},     {3, "W|**  ", "\U0001F536"},
        {7, "U|**  ", "\U0001F536"},     {15, "U|*   ", "\U0001F575\U0001F3FB\u200D\u2640\uFE0F"},
        {31, "I|*   ", "\U0001F537"},    {63, "T|    ", "\u23F1"},
        {127, "D|    ", "\u25FE\uFE0F"}, {255, "?|    ", "\u25FD\uFE0F"},
        {0, "?|    ", "\u25FD\uFE0F"},   {2, "?|    ", "\u25FD\uFE0F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LogLineFormat::plainCode(c.level), c.code) << int(c.level);
        EXPECT_EQ(LogLineFormat::debugMark(c.level), c.symbol + " " + c.code) << int(c.level);
    }
    EXPECT_EQ(LogLineFormat::threadMark(true), "\u25FD\uFE0F");
    EXPECT_EQ(LogLineFormat::threadMark(false), "\U0001F680");
}

TEST(LogLineFormat, TagIsTheContextOrTheSourceFolder) {
    struct Case {
        std::optional<std::string_view> context;
        std::string_view file;
        std::string tag;
    };
    // An explicit context wins even when empty, giving "[]". Without one the tag is the folder
    // that holds the file. A relative path such as a/b and a file at the root such as /a give
    // "[*]", and an empty folder segment, as in "a//b", gives "[]".
    const Case cases[] = {
        {"Store", "/src/Core/Launcher", "[Store]"},
        {"", "/src/Core/Launcher", "[]"},
        {std::nullopt, "/src/Core/Launcher", "[Core]"},
        {std::nullopt, "/Users/x/Core/A", "[Core]"},
        {std::nullopt, "/x/A", "[x]"},
        {std::nullopt, "a/b", "[*]"},
        {std::nullopt, "/a", "[*]"},
        {std::nullopt, "a//b", "[]"},
    };
    for (const Case& c : cases) EXPECT_EQ(LogLineFormat::tag(c.context, c.file), c.tag) << c.file;
}

TEST(LogLineFormat, DatesAreInternetTimesInUtc) {
    using namespace std::chrono;
    // The 999 ms added below are dropped, because the date has whole seconds only and ends in Z.
    const sys_seconds time = sys_days{2025y / March / 1} + 17h + 4min + 5s;
    EXPECT_EQ(LogLineFormat::isoDate(time + 999ms), "2025-03-01T17:04:05Z");
}

TEST(LogLineFormat, FileLinesLoseMailTokensCredentialsAndTheUserName) {
    // Its dot-separated parts are longer than those of the short case below, which is left as it
    // is, so short segments are not taken for a token.
    const std::string token10 = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIx.SflKxwRJSM";
    struct Case {
        std::string line;
        std::string redacted;
    };
    // Credentials are rewritten to key=<redacted>, which drops any quotes and turns a colon
    // separator into "=". Only the home passed to redactLine, here /home/ann, has its user name
    // replaced, under both /Users and /home, and only when a slash follows it. Other users, a name
    // that merely starts the same and a bare /Users/ann stay unchanged.
    const Case cases[] = {
        {"mail ann.lee+x@example.co.uk now", "mail <email> now"},
        {"jwt " + token10, "jwt <token>"},
        {"short eyJhbGciOi.eyJzdWIiOiIx.SflKxwRJSM", "short eyJhbGciOi.eyJzdWIiOiIx.SflKxwRJSM"},
        {"password: hunter2 kept", "password=<redacted> kept"},
        {"Authorization: Bearer abc.def", "Authorization: Bearer=<redacted>"},
        {"API-KEY='k1' and secret=\"s\"", "API-KEY=<redacted> and secret=<redacted>"},
        {"api_key=xyz", "api_key=<redacted>"},
        {"open /Users/ann/Documents/a.txt", "open /Users/<user>/Documents/a.txt"},
        {"open /home/ann/notes and /home/ann/b", "open /home/<user>/notes and /home/<user>/b"},
        {"others /Users/bob/x /home/annie/y", "others /Users/bob/x /home/annie/y"},
        {"just /Users/ann", "just /Users/ann"},
    };
    for (const Case& c : cases) EXPECT_EQ(LogLineFormat::redactLine(c.line, "/home/ann"), c.redacted) << c.line;
}

TEST(CallStack, StackTextDropsTheLoggerAndSystemFrames) {
    // Frames of NkLog itself and of the libc and Foundation images are dropped. The rest are each
    // indented by seven blanks and joined with newlines, with no trailing newline, and an empty
    // string results when nothing is left.
    const std::vector<std::string> frames = {
        "0   qv                                  0x0000000000001000 qv::NkLog::write + 16",
        "1   qv                                  0x0000000000001100 qv::NkLog::log + 8",
        "2   qv                                  0x0000000000001200 qv::Launcher::save + 42",
        "3   libc.so.6                           0x0000000000002000 __libc_start_main + 128",
        "4   Foundation                          0x0000000000003000 -[NSThread main] + 1",
        "5   qv                                  0x0000000000001300 main + 12",
    };
    EXPECT_EQ(CallStack::logText(frames), "       " + frames[2] + "\n       " + frames[5]);
    EXPECT_EQ(CallStack::logText({frames[0], frames[1], frames[3], frames[4]}), "");
    EXPECT_EQ(CallStack::logText({frames[0], frames[1]}), "");
}

TEST(CallStack, ModuleMarkNamesAForeignImageOfTheCaller) {
    // moduleMark reads the image of the third frame. It gives an empty string when that is the
    // program's own image, "@image " when it differs or no own name is given, and an empty string
    // when that frame has no image field or does not exist.
    const std::string own = "2   qv        0x01 qv::Launcher::save + 42";
    const std::string foreign = "2   libhelper.so    0x01 helper + 1";
    const std::string bare = "2";
    EXPECT_EQ(CallStack::moduleMark({"0 a", "1 b", own}, "qv"), "");
    EXPECT_EQ(CallStack::moduleMark({"0 a", "1 b", foreign}, "qv"), "@libhelper.so ");
    EXPECT_EQ(CallStack::moduleMark({"0 a", "1 b", own}, ""), "@qv ");
    EXPECT_EQ(CallStack::moduleMark({"0 a", "1 b", bare}, "qv"), "");
    EXPECT_EQ(CallStack::moduleMark({"0 a", "1 b"}, "qv"), "");
}

TEST(CallStack, FramesNameTheirImageSecond) {
    const auto frames = CallStack::current();
    ASSERT_GE(frames.size(), 2u);
    std::istringstream first(frames[0]);
    std::string number, image;
    first >> number >> image;
    EXPECT_EQ(number, "0");
    // The image field of frame 0 is the running program's short name as glibc reports it.
    EXPECT_EQ(image, program_invocation_short_name);
    EXPECT_NE(frames[0].find("0x"), std::string::npos);
}

}  // namespace
}  // namespace qv
