#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::SecureRandom {

// Bytes from the kernel's cryptographic random source (getrandom). Throws std::system_error when the
// source cannot be read; it never falls back to a weaker generator.
void fill(void* buffer, std::size_t size);

// A number in [0, bound), every value equally likely (rejection sampling, no modulo bias). bound > 0.
std::uint32_t uniform(std::uint32_t bound);

// `length` characters, each drawn independently and uniformly from `alphabet` (not empty).
std::string string(std::string_view alphabet, std::size_t length);

}  // namespace qv::SecureRandom
