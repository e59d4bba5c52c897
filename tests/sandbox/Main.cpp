#include "sandbox/SandboxProbe.h"

#include <gmock/gmock.h>

#include <cstring>

// The sandbox tests run this same binary inside the sandbox as their probe.
int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--probe") == 0) return qv::test::runProbe(argc - 2, argv + 2);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
