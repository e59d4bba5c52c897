/*
 * Draws random data from getrandom. fill loops until its buffer is full. uniform turns four random
 * bytes into an unbiased number below a bound by rejecting draws. string picks each character of
 * its output through uniform.
 */
#include "platform/random/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qv::SecureRandom {

void fill(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::getrandom(out, size, 0);
        if (got < 0) {
            // A signal interrupted the call, so the same request is made again.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        // getrandom may return fewer bytes than asked, so the pointer moves on and the rest is
        // asked for again.
        out += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::uint32_t uniform(std::uint32_t bound) {
    if (bound == 0) throw std::invalid_argument("SecureRandom::uniform: bound must be positive");
    // Accept only draws below the largest multiple of bound, so every remainder is equally likely.
    const std::uint64_t range = std::uint64_t{1} << 32;
    // The range is in 64 bits because 2^32 does not fit in 32. For bound 3, 2^32 % 3 is 1, so
    // limit is 4294967295 and only the single draw 4294967295 is rejected.
    const std::uint64_t limit = range - range % bound;
    for (;;) {
        std::uint32_t draw = 0;
        fill(&draw, sizeof draw);
        if (draw < limit) return draw % bound;
    }
}

std::string string(std::string_view alphabet, std::size_t length) {
    if (alphabet.empty()) throw std::invalid_argument("SecureRandom::string: empty alphabet");
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // uniform is given the alphabet's size, so the index stays below it.
        out += alphabet[uniform(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return out;
}

}  // namespace qv::SecureRandom
