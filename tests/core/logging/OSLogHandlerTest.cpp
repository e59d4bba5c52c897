/*
 * Checks OSLogHandler, which passes each record's message to a system-log sink with a type chosen
 * from its level, and which names its subsystem after the bundle. The recording sink keeps what it
 * receives and reports the types in its disabled set as not kept.
 */
#include "core/logging/OSLogHandler.h"
#include "core/logging/RecordingBackends.h"
#include "core/logging/RecordingHandler.h"
#include "platform/bundle/BundleInfo.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::recordOf;

TEST(OSLogHandler, WritesOnlyTheMessageWithTheTypeOfItsLevel) {
    auto sink = std::make_shared<test::RecordingLogSink>();
    OSLogHandler handler(sink);
    // Levels up to 7 map to error, 15 and 31 to info, and every other level, 0 included, to debug.
    // The context set below never appears in the written message.
    const std::pair<LogLevel, UnifiedLogType> cases[] = {
        {1, UnifiedLogType::error},   {3, UnifiedLogType::error},   {7, UnifiedLogType::error},
        {15, UnifiedLogType::info},   {31, UnifiedLogType::info},   {63, UnifiedLogType::debug},
        {127, UnifiedLogType::debug}, {255, UnifiedLogType::debug}, {0, UnifiedLogType::debug},
    };
    std::vector<std::pair<UnifiedLogType, std::string>> expected;
    for (const auto& [level, type] : cases) {
        const std::string message = "message " + std::to_string(level);
        LogRecord record = recordOf(message, level);
        record.context = "Context";
        handler.log(record);
        expected.emplace_back(type, message);
    }
    EXPECT_EQ(sink->entries(), expected);
}

TEST(OSLogHandler, SkipsTypesTheSystemLogDoesNotKeep) {
    auto sink = std::make_shared<test::RecordingLogSink>();
    // The handler checks isEnabled first, so the debug record is never written.
    sink->disabled = {UnifiedLogType::debug};
    OSLogHandler handler(sink);
    handler.log(recordOf("details", LogLevels::debug));
    handler.log(recordOf("failed", LogLevels::warning));
    EXPECT_EQ(sink->entries(),
              (std::vector<std::pair<UnifiedLogType, std::string>>{{UnifiedLogType::error, "failed"}}));
}

TEST(OSLogHandler, SubsystemIsTheBundleIdentifierOrTheBuiltOne) {
    BundleInfo bundle;
    bundle.identifier = "de.marlowen.workshop.qv.debug";
    BundleInfo::override(bundle);
    EXPECT_EQ(OSLogHandler::subsystem(), "de.marlowen.workshop.qv.debug");
    // A default BundleInfo carries no identifier, so the built-in subsystem is used.
    BundleInfo::override(BundleInfo{});
    EXPECT_EQ(OSLogHandler::subsystem(), "de.marlowen.workshop.qv");
    BundleInfo::override(std::nullopt);
}

}  // namespace
}  // namespace qv
