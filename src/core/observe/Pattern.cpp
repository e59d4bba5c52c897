#include "core/observe/Pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <cstring>

namespace qv {

struct Pattern::Code {
    pcre2_code* code = nullptr;
    bool jitCompiled = false;
    ~Code() { pcre2_code_free(code); }
};

namespace {

struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(uint32_t pairs) : data(pcre2_match_data_create(pairs, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

// One reusable match block per thread serves every pattern, which saves an allocation per match on long
// logs; groups beyond its size are not reported.
pcre2_match_data* sharedMatchData() {
    thread_local MatchData shared(static_cast<uint32_t>(Pattern::Match::maxGroups));
    return shared.data;
}

// Whether every byte is ASCII, eight bytes at a time: such text is valid UTF-8 without PCRE2's own check,
// which costs more than the match on short lines.
bool isAscii(std::string_view text) {
    constexpr uint64_t highBits = 0x8080808080808080;
    size_t position = 0;
    for (; position + sizeof(uint64_t) <= text.size(); position += sizeof(uint64_t)) {
        uint64_t word = 0;
        std::memcpy(&word, text.data() + position, sizeof word);
        if (word & highBits) return false;
    }
    for (; position < text.size(); ++position) {
        if (static_cast<unsigned char>(text[position]) & 0x80) return false;
    }
    return true;
}

uint32_t utfCheckOption(std::string_view text) { return isAscii(text) ? PCRE2_NO_UTF_CHECK : 0; }

int matchAt(const pcre2_code* code, bool jitCompiled, std::string_view text, size_t offset, pcre2_match_data* data,
            uint32_t options) {
    auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // The JIT entry skips the argument and UTF-8 checks, so it takes only text already known to be valid.
    if (jitCompiled && (options & PCRE2_NO_UTF_CHECK) && subject != nullptr) {
        return pcre2_jit_match(code, subject, text.size(), offset, 0, data, nullptr);
    }
    return pcre2_match(code, subject, text.size(), offset, options, data, nullptr);
}

}  // namespace

std::optional<Pattern> Pattern::compile(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (!code) return std::nullopt;
    Pattern result;
    auto holder = std::make_shared<Code>();
    holder->code = code;
    // Without JIT support the interpreter does the same work, only slower.
    holder->jitCompiled = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
    result.code_ = std::move(holder);
    return result;
}

std::optional<Pattern::Match> Pattern::search(std::string_view text) const {
    pcre2_match_data* data = sharedMatchData();
    int count = matchAt(code_->code, code_->jitCompiled, text, 0, data, utfCheckOption(text));
    if (count < 0) return std::nullopt;
    uint32_t pairs = count == 0 ? static_cast<uint32_t>(Match::maxGroups) : static_cast<uint32_t>(count);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    Match match;
    for (uint32_t i = 0; i < pairs; ++i) {
        PCRE2_SIZE start = ovector[2 * i];
        PCRE2_SIZE end = ovector[2 * i + 1];
        if (start != PCRE2_UNSET && end >= start) match.groups[i] = text.substr(start, end - start);
    }
    return match;
}

std::string Pattern::replaceAll(std::string_view text, std::string_view replacement) const {
    pcre2_match_data* data = sharedMatchData();
    std::string result;
    // Room for the usual result, no longer than the text with one replacement.
    result.reserve(text.size() + replacement.size());
    size_t offset = 0;
    uint32_t options = utfCheckOption(text);
    while (offset <= text.size()) {
        int count = matchAt(code_->code, code_->jitCompiled, text, offset, data, options);
        if (count <= 0) break;
        // After the first match the text is known to be valid UTF-8.
        options = PCRE2_NO_UTF_CHECK;
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        size_t start = ovector[0];
        size_t end = ovector[1];
        result.append(text.substr(offset, start - offset));
        result.append(replacement);
        if (end == start) {
            // An empty match: keep the next character and move past it.
            if (end >= text.size()) {
                offset = text.size() + 1;
                break;
            }
            size_t next = end + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
            result.append(text.substr(end, next - end));
            offset = next;
        } else {
            offset = end;
        }
    }
    if (offset < text.size()) result.append(text.substr(offset));
    return result;
}

}  // namespace qv
