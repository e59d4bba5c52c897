#pragma once

namespace qv::test {

// The test binary doubles as the program run inside a sandbox: `<binary> --probe <action> <args...>`.
// Each action prints "ok" (or what it read) on success and the error's name (EACCES, EROFS...) on
// failure, and exits 0 or 1 accordingly.
int runProbe(int argc, char** argv);

}  // namespace qv::test
