/*
 * Checks NkLogHub, which passes each record and each flush to its registered handlers, and the
 * global log object that writes through the shared hub. Registration goes by object identity and
 * keeps insertion order, removal takes effect at once, and a handler added during delivery sees
 * only later records. The global-log tests use the process-wide hub and remove their recorder when
 * they finish.
 */
#include "core/logging/Log.h"
#include "core/logging/NkLog.h"
#include "core/logging/NkLogHub.h"
#include "core/logging/RecordingHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace qv {
namespace {

using test::RecordingHandler;
using test::recordOf;

TEST(NkLogHub, RegistersEachHandlerObjectOnce) {
    NkLogHub hub;
    auto first = std::make_shared<RecordingHandler>();
    auto second = std::make_shared<RecordingHandler>();
    hub.add(first);
    hub.add(second);
    // The second add of the same object is ignored, so it receives one copy of each record and one
    // flush.
    hub.add(first);
    hub.log(recordOf("one"));
    hub.flush();

    EXPECT_EQ(hub.handlers().size(), 2u);
    EXPECT_EQ(first->messages(), std::vector<std::string>{"one"});
    EXPECT_EQ(second->messages(), std::vector<std::string>{"one"});
    EXPECT_EQ(first->flushes(), 1);
}

TEST(NkLogHub, RemovedHandlersReceiveNothingFurther) {
    NkLogHub hub;
    auto kept = std::make_shared<RecordingHandler>();
    auto removed = std::make_shared<RecordingHandler>();
    auto stranger = std::make_shared<RecordingHandler>();
    hub.add(removed);
    hub.add(kept);
    // Removing an object that was never added changes nothing and keeps the order of the others.
    hub.remove(stranger.get());
    EXPECT_EQ(hub.handlers(), (std::vector<std::shared_ptr<NkLogHandler>>{removed, kept}));

    hub.log(recordOf("before"));
    hub.remove(removed.get());
    hub.log(recordOf("after"));

    EXPECT_EQ(removed->messages(), std::vector<std::string>{"before"});
    EXPECT_EQ(kept->messages(), (std::vector<std::string>{"before", "after"}));
}

// A handler that registers another one while a record is being delivered: the hub must not hold its lock
// while handlers work, and the newcomer sees only later records.
class RegisteringHandler : public RecordingHandler {
public:
    RegisteringHandler(NkLogHub& hub, std::shared_ptr<NkLogHandler> newcomer)
        : hub_(hub), newcomer_(std::move(newcomer)) {}
    void log(const LogRecord& record) override {
        RecordingHandler::log(record);
        // Runs on every delivery; from the second record on this add is a repeat, which the hub
        // ignores.
        hub_.add(newcomer_);
    }

private:
    NkLogHub& hub_;
    std::shared_ptr<NkLogHandler> newcomer_;
};

TEST(NkLogHub, AHandlerAddedDuringDeliveryGetsOnlyLaterRecords) {
    NkLogHub hub;
    auto newcomer = std::make_shared<RecordingHandler>();
    hub.add(std::make_shared<RegisteringHandler>(hub, newcomer));
    hub.log(recordOf("first"));
    hub.log(recordOf("second"));
    EXPECT_EQ(newcomer->messages(), std::vector<std::string>{"second"});
}

TEST(GlobalLog, RecordsCarryTheCallSitesPositionAndLevel) {
    auto recorder = std::make_shared<RecordingHandler>();
    NkLogHub::shared()->add(recorder);
    // Taken one line before the warning call so it matches the line that record must carry.
    const int line = __LINE__ + 1;
    log.warning("could not save");
    log.info("saved");
    log.error("failed", std::any(42));
    log.write(15, "noted");
    NkLogHub::shared()->remove(recorder.get());
    // Logged after the removal, so the recorder must still hold exactly four entries.
    log.info("not recorded");

    const auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].level, LogLevels::warning);
    EXPECT_EQ(entries[0].file, __FILE__);
    EXPECT_EQ(entries[0].line, line);
    EXPECT_NE(entries[0].function.find("RecordsCarryTheCallSitesPositionAndLevel"), std::string::npos);
    EXPECT_EQ(entries[1].level, LogLevels::info);
    EXPECT_EQ(entries[2].level, LogLevels::error);
    EXPECT_EQ(entries[3].level, 15);
    EXPECT_EQ(recorder->messages(), (std::vector<std::string>{"could not save", "saved", "failed", "noted"}));
}

TEST(GlobalLog, FirstUseFromManyThreadsRegistersOneFileLogger) {
    std::vector<std::jthread> threads;
    // Eight threads race to make the first call through the global log. Clearing the vector joins
    // them all before the hub is inspected.
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { log.debug("first record"); });
    threads.clear();
    const auto handlers = NkLogHub::shared()->handlers();
    const auto fileLoggers = std::ranges::count_if(
        handlers, [](const auto& handler) { return dynamic_cast<NkLog*>(handler.get()) != nullptr; });
    EXPECT_EQ(fileLoggers, 1);
    EXPECT_EQ(log.logger().handler, NkLogHub::shared());
    EXPECT_FALSE(log.logger().context.has_value());
}

}  // namespace
}  // namespace qv
