/*
 * Parses a sandbox profile written as parenthesised forms into a Profile of rules. Lexer turns the
 * text into tokens that carry their line numbers, and Parser reads them one token ahead. Each
 * top-level form must be (version 1) or an allow or deny rule made of operation words followed by
 * parenthesised filters. Operations map to bits, a few words are accepted and dropped, and
 * anything not modelled is refused; every error is a ProfileError naming a line.
 */
#include "platform/sandbox/Profile.h"

#include <array>
#include <charconv>
#include <optional>
#include <utility>

namespace qv::sandbox {
namespace {

// end is both the default kind and the token returned once the text is used up.
struct Token {
    enum class Kind { open, close, symbol, string, regex, end };
    Kind kind = Kind::end;
    std::string text;
    int line = 1;
};

// Splits the profile into parentheses, symbols, quoted strings and #"..." regular expressions.
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    // Returns one token per call; past the end of the text it keeps returning end tokens, which
    // the Parser uses to stop.
    Token next() {
        skipSpaceAndComments();
        Token token;
        token.line = line_;
        if (pos_ >= text_.size()) return token;
        char c = text_[pos_];
        if (c == '(') {
            ++pos_;
            token.kind = Token::Kind::open;
        } else if (c == ')') {
            ++pos_;
            token.kind = Token::Kind::close;
        } else if (c == '"') {
            ++pos_;
            token.kind = Token::Kind::string;
            token.text = quoted();
        } else if (c == '#' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '"') {
            pos_ += 2;
            token.kind = Token::Kind::regex;
            token.text = rawRegex();
        } else {
            token.kind = Token::Kind::symbol;
            std::size_t start = pos_;
            while (pos_ < text_.size() && !isDelimiter(text_[pos_])) ++pos_;
            token.text = std::string(text_.substr(start, pos_ - start));
        }
        return token;
    }

private:
    // The semicolon ends a symbol because it starts a comment that runs to the end of the line.
    static bool isDelimiter(char c) {
        return c == '(' || c == ')' || c == '"' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    void skipSpaceAndComments() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            // Newlines are counted here so that each token records the line it starts on.
            if (c == '\n') {
                ++line_;
                ++pos_;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
            } else if (c == ';') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            } else {
                break;
            }
        }
    }

    [[noreturn]] void fail(const std::string& what) const { failAt(line_, what); }

    [[noreturn]] static void failAt(int line, const std::string& what) {
        throw ProfileError("line " + std::to_string(line) + ": " + what);
    }

    // A path as the profile writer quotes it: \\ \" \n \r \t; every other byte stands for itself.
    std::string quoted() {
        std::string out;
        // An unterminated string is reported at the line where it began, while an unknown escape
        // is reported at the current line.
        int start = line_;
        while (true) {
            if (pos_ >= text_.size()) failAt(start, "unterminated string");
            char c = text_[pos_++];
            if (c == '"') return out;
            if (c == '\n') ++line_;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size()) failAt(start, "unterminated string");
            char e = text_[pos_++];
            switch (e) {
                case '\\':
                    out += '\\';
                    break;
                case '"':
                    out += '"';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    // Example: "a\qb" fails with unknown escape \q.
                    fail(std::string("unknown escape \\") + e + " in a string");
            }
        }
    }

    // A regular expression is written unquoted; a backslash keeps the next byte (so \" does not end it).
    std::string rawRegex() {
        // The text is returned as written, backslashes included, so PCRE2 still sees its own
        // escapes; the backslash only stops the next byte from ending the expression.
        std::size_t start = pos_;
        int startLine = line_;
        while (true) {
            if (pos_ >= text_.size()) failAt(startLine, "unterminated regular expression");
            char c = text_[pos_];
            if (c == '"') break;
            if (c == '\n') ++line_;
            // A backslash that is the last byte of the text skips nothing, so the loop reaches the
            // end check and reports an unterminated expression.
            if (c == '\\' && pos_ + 1 < text_.size()) {
                if (text_[pos_ + 1] == '\n') ++line_;
                ++pos_;
            }
            ++pos_;
        }
        std::string out(text_.substr(start, pos_ - start));
        // Steps past the closing quote, which is not part of the expression.
        ++pos_;
        return out;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

// Uses the same message format as the lexer, for errors the parser finds.
[[noreturn]] void failAt(int line, const std::string& what) {
    throw ProfileError("line " + std::to_string(line) + ": " + what);
}

// Matches only exact names, so file-write-data is not found here and is refused by
// isAcceptedWithoutEffect.
std::optional<std::uint32_t> operationBit(std::string_view word) {
    static const std::array<std::pair<std::string_view, std::uint32_t>, 7> known{{
        {"file*", kFileAll},
        {"file-write*", kFileWrite},
        {"file-read-metadata", kFileReadMetadata},
        {"network*", kNetworkAll},
        {"network-outbound", kNetworkOutbound},
        {"network-bind", kNetworkBind},
        {"network-inbound", kNetworkInbound},
    }};
    for (const auto& [name, bit] : known)
        if (word == name) return bit;
    return std::nullopt;
}

// File and network operations other than the ones above would narrow or widen access in ways this reader
// does not model, so they are refused rather than ignored. These two only concern loading code on the
// original platform and have no counterpart here.
bool isAcceptedWithoutEffect(std::string_view word) {
    if (word == "file-map-executable" || word == "file-issue-extension") return true;
    // Words outside the file and network families are accepted and dropped: process-exec passes,
    // while file-read-data is refused.
    return !(word.starts_with("file") || word.starts_with("network"));
}

IpFilter parseIpFilter(const std::string& text, int line) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) failAt(line, "address \"" + text + "\" has no port");
    std::string host = text.substr(0, colon);
    std::string port = text.substr(colon + 1);
    IpFilter filter;
    if (host == "localhost") {
        filter.loopbackOnly = true;
    } else if (host != "*") {
        failAt(line, "unsupported host \"" + host + "\"");
    }
    if (port != "*") {
        int value = 0;
        // from_chars must consume the whole port text, so "80x" fails on the leftover byte and
        // "70000" fails the range check.
        auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value < 0 || value > 65535)
            failAt(line, "unsupported port \"" + port + "\"");
        filter.port = value;
    }
    return filter;
}

class Parser {
public:
    // Reads the first token at once, so current_ always holds the next unread token.
    explicit Parser(std::string_view text) : lexer_(text) { advance(); }

    Profile parse() {
        Profile profile;
        while (current_.kind != Token::Kind::end) {
            expect(Token::Kind::open, "expected \"(\"");
            int line = current_.line;
            if (current_.kind != Token::Kind::symbol) failAt(line, "expected a form name");
            std::string head = current_.text;
            advance();
            // Only the exact symbol 1 is accepted; "01" or a quoted string is refused.
            if (head == "version") {
                if (current_.kind != Token::Kind::symbol || current_.text != "1")
                    failAt(line, "only (version 1) is supported");
                advance();
                expect(Token::Kind::close, "expected \")\"");
            } else if (head == "allow" || head == "deny") {
                // line is the line of the form's head word, and the rule keeps it for later
                // messages.
                parseRule(profile, head == "allow", line);
            } else {
                failAt(line, "unsupported form \"" + head + "\"");
            }
        }
        return profile;
    }

private:
    void advance() { current_ = lexer_.next(); }

    void expect(Token::Kind kind, const std::string& what) {
        if (current_.kind != kind) failAt(current_.line, what);
        advance();
    }

    std::string expectString(const char* what) {
        if (current_.kind != Token::Kind::string) failAt(current_.line, std::string("expected a quoted ") + what);
        std::string text = current_.text;
        advance();
        return text;
    }

    void parseRule(Profile& profile, bool allow, int line) {
        Rule rule;
        rule.allow = allow;
        rule.line = line;
        bool sawOperation = false;
        // Operation words are read until the first token that is not a symbol, which is either a
        // filter's opening parenthesis or the rule's closing one.
        while (current_.kind == Token::Kind::symbol) {
            const std::string& word = current_.text;
            if (word == "default") {
                // Everything not allowed is denied already; only the deny form is meaningful.
                if (allow) failAt(line, "(allow default) is not supported");
            } else if (auto bit = operationBit(word)) {
                rule.operations |= *bit;
            } else if (!isAcceptedWithoutEffect(word)) {
                failAt(line, "unsupported operation \"" + word + "\"");
            }
            // Dropped words and deny default also count as operations, so (deny default) is a
            // valid rule with no operation bits.
            sawOperation = true;
            advance();
        }
        if (!sawOperation) failAt(line, "a rule needs an operation");
        // Each filter is a nested form, and parseFilter consumes it up to its closing parenthesis.
        while (current_.kind == Token::Kind::open) {
            advance();
            rule.filters.push_back(parseFilter());
        }
        expect(Token::Kind::close, "expected \")\" to end the rule");
        profile.rules.push_back(std::move(rule));
    }

    Filter parseFilter() {
        int line = current_.line;
        if (current_.kind != Token::Kind::symbol) failAt(line, "expected a filter name");
        std::string name = current_.text;
        advance();
        Filter filter;
        if (name == "subpath" || name == "literal") {
            filter.kind = name == "subpath" ? Filter::Kind::subpath : Filter::Kind::literal;
            filter.text = expectString("path");
            // Paths must be absolute; the path text is not otherwise normalised here.
            if (!filter.text.starts_with('/')) failAt(line, "path \"" + filter.text + "\" is not absolute");
        } else if (name == "regex") {
            // regex needs the #"..." form, and a quoted string is refused; the expression is not
            // compiled at this point.
            if (current_.kind != Token::Kind::regex) failAt(line, "expected #\"...\" after regex");
            filter.kind = Filter::Kind::regex;
            filter.text = current_.text;
            advance();
        } else if (name == "remote" || name == "local") {
            if (current_.kind != Token::Kind::symbol || current_.text != "ip")
                failAt(line, "expected ip after " + name);
            advance();
            // remote ip and local ip follow the same host:port rules; the raw text is kept
            // alongside the parsed filter.
            filter.kind = name == "remote" ? Filter::Kind::remoteIp : Filter::Kind::localIp;
            filter.text = expectString("address");
            filter.ip = parseIpFilter(filter.text, line);
        } else if (name == "target") {
            if (current_.kind != Token::Kind::symbol || current_.text != "self") failAt(line, "expected target self");
            advance();
            filter.kind = Filter::Kind::targetSelf;
        } else {
            failAt(line, "unsupported filter \"" + name + "\"");
        }
        expect(Token::Kind::close, "expected \")\" to end the filter");
        return filter;
    }

    Lexer lexer_;
    Token current_;
};

}  // namespace

// Each call uses a fresh Parser, so no state carries over between profiles; the first error
// throws, and no partial profile is returned.
Profile Profile::parse(std::string_view text) { return Parser(text).parse(); }

}  // namespace qv::sandbox
