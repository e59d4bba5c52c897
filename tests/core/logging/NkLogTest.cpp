/*
 * Checks NkLog, the file and screen back-end, against a temporary home whose defaults choose its
 * threshold and debug mode. The fixture points the log folder into that home and opens a file that
 * receives the screen output, so each test reads both outputs back as text. Loggers created one
 * after another in the same test append to the same current log file, which is why the line counts
 * add up across them.
 */
#include "core/logging/LogFileFixture.h"
#include "core/logging/LogLineFormat.h"
#include "core/logging/NkLog.h"
#include "core/logging/RecordingHandler.h"
#include "platform/defaults/PlistDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace qv {
namespace {

using test::readFile;
using test::recordOf;

class NkLogLines : public test::LogFileFixture {
protected:
    // Writes a true boolean under the key in the temporary home's standard defaults. Only loggers
    // set up after this call read it.
    void setting(const std::string& key) {
        PlistDefaults defaults(home.path());
        ASSERT_TRUE(DefaultsDomain::standard(defaults).set(key, true));
    }
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }
};

// Nine levels, in the order that the line indexes checked below depend on.
const LogLevel everyLevel[] = {1, 3, 7, 15, 31, 63, 127, 255, 0};

void logEveryLevel(NkLog& logger) {
    for (LogLevel level : everyLevel) {
        const std::string message = "level " + std::to_string(level);
        logger.log(recordOf(message, level));
    }
}

TEST_F(NkLogLines, SettingsChooseThresholdAndDebugMode) {
    NkLog plain(home.path(), screen);
    plain.setup();
    EXPECT_EQ(plain.level(), 31);
    EXPECT_FALSE(plain.debug());
    logEveryLevel(plain);
    const auto kept = lines(readFile(current()));
    // Levels 1 to 31, and 0, which no threshold is below.
    ASSERT_EQ(kept.size(), 6u);
    // The six-character code is followed by one blank before the date. The [core] tag comes from
    // the folder of the record's file, /src/core/Example.cpp.
    EXPECT_TRUE(kept[4].starts_with("I|*    ")) << kept[4];
    EXPECT_TRUE(kept[4].ends_with(" [core] level 31")) << kept[4];
    EXPECT_TRUE(kept[5].starts_with("?|     ")) << kept[5];

    setting("LogVerbose");
    NkLog verbose(home.path(), screen);
    verbose.setup();
    EXPECT_EQ(verbose.level(), 255);
    EXPECT_FALSE(verbose.debug());
    logEveryLevel(verbose);
    const auto all = lines(readFile(current()));
    // The verbose logger appends to the same file, so its nine lines follow the six earlier ones.
    // Index 11 is therefore the sixth level, 63, and index 13 the eighth, 255.
    ASSERT_EQ(all.size(), 6u + 9u);
    EXPECT_TRUE(all[11].ends_with(" level 63")) << all[11];
    EXPECT_TRUE(all[13].starts_with("?|     ")) << all[13];
    // Without debug mode nothing reaches the screen file, even at the widest threshold.
    EXPECT_EQ(screenText(), "");

    setting("Debug");
    NkLog debug(home.path(), screen);
    debug.setup();
    EXPECT_EQ(debug.level(), 255);
    EXPECT_TRUE(debug.debug());
    debug.log(recordOf("details", LogLevels::debug));
    // In debug mode the screen line names the base name of the record's file and its line, both
    // taken from recordOf.
    EXPECT_NE(screenText().find("<Example.cpp:7> details\n"), std::string::npos) << screenText();

    const std::string fileBefore = readFile(current());
    const std::string screenBefore = screenText();
    // Threshold 0 drops every listed level from both outputs.
    debug.setLevel(0);
    for (LogLevel level : {1, 3, 7, 15, 31, 63, 127, 255}) debug.log(recordOf("dropped", level));
    EXPECT_EQ(readFile(current()), fileBefore);
    EXPECT_EQ(screenText(), screenBefore);
}

TEST_F(NkLogLines, FileAndScreenLinesHaveTheirOwnShapes) {
    NkLog logger(home.path(), screen);
    logger.setup();
    logger.setDebug(true);
    const std::string userName = std::filesystem::path(home.path()).filename().string();
    // The last folder of the home serves as the user name, so the file line can show the
    // /home/<user> redaction next to the redacted email.
    const std::string message = "could not save ann@example.com in /home/" + userName + "/doc";
    LogRecord record = recordOf(message, LogLevels::warning);
    record.file = "/src/Core/Launcher";
    record.line = 96;
    logger.log(record);

    const std::string file = readFile(current());
    // The file line is the code, a UTC date, the tag taken from /src/Core/Launcher and the
    // redacted message, ending in a single newline.
    EXPECT_TRUE(std::regex_match(
        file,
        std::regex(R"(W\|\*\*   \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ \[Core\] could not save <email> in /home/<user>/doc
)"))) << file;

    const std::string screenLine = screenText();
    const std::string head = std::string(LogLineFormat::threadMark(true)) + " " + LogLineFormat::debugMark(3) + " ";
    ASSERT_TRUE(screenLine.starts_with(head)) << screenLine;
    std::smatch parts;
    const std::string rest = screenLine.substr(head.size());
    // The screen line starts with elapsed seconds to three decimals and may carry a module mark.
    // It names <Launcher:96>, keeps the message unredacted and is followed by the warning's call
    // stack, which ends in a blank line.
    ASSERT_TRUE(std::regex_search(rest, parts,
                                  std::regex(R"(^\d+\.\d{3} \[Core\] (@\S+ )?<Launcher:96> could not save )"
                                             R"(ann@example\.com in /home/\S+/doc\n([\s\S]*)$)")))
        << rest;
    const std::string stack = parts[2];
    EXPECT_TRUE(stack.starts_with("       ")) << stack;
    EXPECT_TRUE(stack.ends_with("\n\n")) << stack;
}

TEST_F(NkLogLines, ScreenLinesBeforeSetupHaveNoElapsedTimeAndInfoHasNoStack) {
    NkLog logger(home.path(), screen);
    logger.setDebug(true);
    LogRecord record = recordOf("hello");
    record.context = "Ctx";
    logger.log(record);
    // Before setup there is no elapsed time, so the mark is followed by two blanks and then the
    // tag taken from the record's context.
    const std::string head = std::string(LogLineFormat::threadMark(true)) + " " + LogLineFormat::debugMark(31);
    const std::string line = screenText();
    ASSERT_TRUE(line.starts_with(head)) << line;
    EXPECT_TRUE(std::regex_match(line.substr(head.size()), std::regex(R"(  \[Ctx\] (@\S+ )?<Example\.cpp:7> hello\n)")))
        << line;
    // Logging before setup writes only to the screen, and the current log file is not created.
    EXPECT_FALSE(exists(current()));
}

TEST_F(NkLogLines, ErrorsWithoutDebugModeGoOnlyToTheFile) {
    NkLog logger(home.path(), screen);
    logger.setup();
    logger.log(recordOf("broken", LogLevels::error));
    // logFormat takes a printf-style format and its arguments, and the file path "/src/Core/X"
    // sets the tag [Core].
    logger.logFormat(31, "/src/Core/X", "f()", 1, std::nullopt, "%s has %d items", "list", 3);
    const auto written = lines(readFile(current()));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_TRUE(written[0].starts_with("E|***  ")) << written[0];
    EXPECT_TRUE(written[0].ends_with(" [core] broken")) << written[0];
    EXPECT_TRUE(written[1].ends_with(" [Core] list has 3 items")) << written[1];
    // An error level alone does not send a line to the screen.
    EXPECT_EQ(screenText(), "");
}

}  // namespace
}  // namespace qv
