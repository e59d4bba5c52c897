// qv-log-stream: prints one line per sandbox denial the kernel audits, for the violation monitor.
//
//   qv-log-stream stream [--style <style>] [--predicate <predicate>]
//
// Every line is flushed as it is written. The first line goes out once the audit feed is subscribed, so a
// reader that waits for it misses no denial after that. Without a readable feed it exits with status 1.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/logstream/AuditRecord.h"
#include "platform/logstream/AuditSource.h"

namespace {

constexpr int usageError = 64;

bool validArguments(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "stream") return false;
    // The style and predicate are accepted for the caller's sake: only denials are ever printed.
    for (int i = 2; i < argc; i += 2) {
        std::string_view option = argv[i];
        if ((option != "--style" && option != "--predicate") || i + 1 >= argc) return false;
    }
    return true;
}

void print(const std::vector<qv::Denial>& denials) {
    for (const auto& denial : denials) {
        std::string line = qv::denialLine(denial);
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!validArguments(argc, argv)) {
        std::fprintf(stderr, "usage: qv-log-stream stream [--style <style>] [--predicate <predicate>]\n");
        return usageError;
    }
    auto source = qv::openAuditSource();
    if (!source) {
        std::fprintf(stderr, "qv-log-stream: no kernel audit records can be read (%s)\n", std::strerror(errno));
        return 1;
    }
    if (qv::kernelAuditEnabled() == false) {
        std::fprintf(stderr, "qv-log-stream: kernel auditing is off; no denial will be reported\n");
    }
    std::fprintf(stdout, "qv-log-stream: following sandbox denials in %s\n", source->name().c_str());
    std::fflush(stdout);

    using Clock = qv::DenialPairing::Clock;
    qv::DenialPairing pairing;
    for (;;) {
        int timeout = -1;
        if (auto deadline = pairing.nextDeadline()) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            timeout = static_cast<int>(std::max<int64_t>(wait, 0));
        }
        pollfd readable{.fd = source->descriptor(), .events = POLLIN, .revents = 0};
        int ready = ::poll(&readable, 1, timeout);
        if (ready < 0 && errno != EINTR) return 1;
        if (ready > 0) {
            if (readable.revents & (POLLERR | POLLNVAL)) return 1;
            for (const auto& record : source->read()) print(pairing.add(record, Clock::now()));
        }
        print(pairing.expire(Clock::now()));
    }
}
