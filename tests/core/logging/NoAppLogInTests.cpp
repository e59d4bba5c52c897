#include "core/logging/NkLog.h"

namespace {

// A record written by any test through the global logger opens the shared file logger; in this test
// process it must not create or rotate an app log below the real home folder. Tests that exercise the
// log files turn the switch on for themselves.
const bool appLogOff = (qv::fileLoggingEnabled = false, true);

}  // namespace
