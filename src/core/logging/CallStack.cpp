/*
 * Captures the calling thread's return addresses with backtrace and formats each one as a line
 * through dladdr, demangling C++ symbol names when it can. logText and moduleMark work on that
 * list and skip the two frames they treat as the logger's own. moduleMark reads the image name
 * back out of the formatted text, so frameText's layout and that parsing must change together.
 */
#include "core/logging/CallStack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string_view>

namespace qv::CallStack {

namespace {

std::string demangled(const char* symbol) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(symbol, nullptr, nullptr, &status),
                                                     &std::free);
    // Plain C names are not mangled, so demangling fails for them and the raw symbol is returned.
    return status == 0 && name ? std::string(name.get()) : std::string(symbol);
}

std::string frameText(std::size_t index, void* address) {
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return fmt::format("{:<4}{:<35} 0x{:016x} 0x{:x} + 0", index, "???", value, value);
    }
    std::string_view image(info.dli_fname);
    if (const auto slash = image.rfind('/'); slash != std::string_view::npos) image.remove_prefix(slash + 1);
    if (image.empty()) image = "???";
    // The offset is measured from the symbol's start when dladdr found one, and otherwise from the
    // image's load address, which is then printed in hex as the symbol.
    const auto base = reinterpret_cast<std::uintptr_t>(info.dli_saddr != nullptr ? info.dli_saddr : info.dli_fbase);
    const std::string symbol = info.dli_sname != nullptr ? demangled(info.dli_sname) : fmt::format("0x{:x}", base);
    // For example, index 3, image "qv", address 0x401a30 and symbol start 0x401a00 give "3   qv …
    // 0x0000000000401a30 <name> + 48".
    return fmt::format("{:<4}{:<35} 0x{:016x} {} + {}", index, image, value, symbol, value - base);
}

// Words of the system's frames: the platform libraries the app was first written for, and their
// counterparts here (the C and C++ runtimes, the loader, Qt and GLib).
constexpr std::array systemFrameWords{
    "AppKit",      "Foundation", "CoreFoundation", "libobjc",  "HIToolbox", "dyld",
    "libdispatch", "libc.so",    "libstdc++",      "ld-linux", "libQt6",    "libglib",
};

// Frames that belong to the system's own libraries rather than to the program.
bool isSystemFrame(const std::string& frame) {
    for (const char* word : systemFrameWords) {
        // Matching is by substring anywhere in the frame text, so a program symbol that contains
        // one of these words is dropped too.
        if (frame.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// noinline keeps this function in its own frame 0, which the loop drops.
__attribute__((noinline)) std::vector<std::string> current() {
    std::array<void*, 128> addresses{};
    const int count = ::backtrace(addresses.data(), static_cast<int>(addresses.size()));
    std::vector<std::string> frames;
    // Frame 0 is this function; the list starts at its caller.
    for (int i = 1; i < count; ++i) frames.push_back(frameText(frames.size(), addresses[i]));
    return frames;
}

std::string logText(const std::vector<std::string>& frames) {
    std::string text;
    if (frames.size() < 3) return text;
    for (std::size_t i = 2; i < frames.size(); ++i) {
        if (isSystemFrame(frames[i])) continue;
        if (!text.empty()) text += '\n';
        text += "       " + frames[i];
    }
    return text;
}

std::string moduleMark(const std::vector<std::string>& frames, const std::string& executableName) {
    if (frames.size() < 3) return {};
    // The first piece is the frame index and the second is the image; the image piece ends at its
    // first blank.
    std::istringstream pieces(frames[2]);
    std::string number;
    std::string image;
    if (!(pieces >> number >> image)) return {};
    // An empty executableName never matches, so every image then gets a mark, including the app's
    // own.
    if (!executableName.empty() && image == executableName) return {};
    return "@" + image + " ";
}

// On Linux the main thread's thread id equals the process id.
bool isMainThread() { return ::gettid() == ::getpid(); }

}  // namespace qv::CallStack
