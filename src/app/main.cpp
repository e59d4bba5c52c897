#include "core/cli/Headless.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (qv::Headless::isCommandLine(arguments)) return qv::Headless::run(arguments);

    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        std::fprintf(stderr, "qv: no display is available for the desktop window\n");
        return 1;
    }
    std::printf("qv: the desktop window is not available yet\n");
    return 0;
}
