/*
 * Checks Redact, which removes personal details from log text: home paths, mounted volumes, mail
 * addresses, tokens, credentials and quoted names. homeReplacement rewrites what follows a home
 * folder, and paths finds home and volume paths inside free text. clean applies every rule, and
 * describeError formats an error with its domain and code and then cleans the text.
 */
#include "core/logging/Redact.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace qv {
namespace {

struct Case {
    std::string text;
    std::string expected;
};

TEST(Redact, HomeReplacementKeepsOnlyTheProgramsOwnPaths) {
    // Each input is the part after the home folder. The program's own folders stay visible to a
    // fixed depth and the rest becomes <hidden>, while .qvignore is kept only under that exact
    // name.
    const Case cases[] = {
        {"", "~"},
        {"/", "~"},
        {"/.qv/launchers/x", "~/.qv/<hidden>"},
        {"/.qv", "~/.qv"},
        {"/.qvignore", "~/.qvignore"},
        {"/.qvignore.bak", "~/<hidden>"},
        {"/.local/bin/qv", "~/.local/bin/qv"},
        {"/.local/bin/other", "~/.local/bin/<hidden>"},
        {"/bin/qvd/y", "~/bin/qvd/<hidden>"},
        {"/Library/Logs/qv/app/x.log", "~/Library/Logs/qv/<hidden>"},
        {"/Documents/Taxes", "~/<hidden>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Redact::homeReplacement(c.text), c.expected) << c.text;
}

TEST(Redact, PathsHideHomesAndVolumes) {
    // Home paths under /Users, /home and ~ go through homeReplacement, and paths under /Volumes,
    // /media, /run/media and /mnt become <volume>. A path ends at a comma or semicolon. Inside
    // quotes or brackets it runs to the closing mark, even across a newline. Without quotes, later
    // blank-separated words join the path only when a following word holds a slash, so "My old
    // Files/plan.txt" is one path but "and more" is not. Non-ASCII text around a path is kept.
    const Case cases[] = {
        {"open /Users/u/Projects/app/notes.txt now", "open ~/<hidden> now"},
        {"in /Users/u", "in ~"},
        {"read ~/.qv/launchers/abc/launcher.json", "read ~/.qv/<hidden>"},
        {"rules ~/.qvignore", "rules ~/.qvignore"},
        {"shim ~/.local/bin/qv", "shim ~/.local/bin/qv"},
        {"copy /Volumes/Backup/photos/1.jpg done", "copy <volume> done"},
        {"a~b", "a~b"},
        {"x: /Users/u/a, /Users/v/b; end", "x: ~/<hidden>, ~/<hidden>; end"},
        // The same shapes with this system's homes and volumes.
        {"open /home/u/Projects/app/notes.txt now", "open ~/<hidden> now"},
        {"in /home/u", "in ~"},
        {"log /home/u/Library/Logs/qv/app/a.log", "log ~/Library/Logs/qv/<hidden>"},
        {"copy /media/u/USB/1.jpg", "copy <volume>"},
        {"copy /run/media/u/USB/1.jpg and /mnt/data/x", "copy <volume> and <volume>"},
        // Paths with blanks.
        {"open \"/Users/u/My Files/plan.txt\" now", "open \"~/<hidden>\" now"},
        {"open (/home/u/My Files/plan.txt) now", "open (~/<hidden>) now"},
        {"open \"/Users/u/My Files/plan.txt\nnext\" x", "open \"~/<hidden>\nnext\" x"},
        {"/Users/u/My Files/plan.txt is", "~/<hidden> is"},
        {"/Users/u/My old Files/plan.txt is here", "~/<hidden> is here"},
        {"/Users/u/a /Users/v/b", "~/<hidden> ~/<hidden>"},
        {"/Users/u/a ~/b c", "~/<hidden> ~/<hidden> c"},
        {"/Users/u/a and more", "~/<hidden> and more"},
        {"émigré /home/ü/ß.txt “x”", "émigré ~/<hidden> “x”"},
    };
    for (const Case& c : cases) EXPECT_EQ(Redact::paths(c.text), c.expected) << c.text;
}

TEST(Redact, CleanRemovesMailTokensCredentialsPathsAndQuotedNames) {
    // clean writes mail as <mail>, unlike the <email> of LogLineFormat. A two-part token is
    // replaced but the short eyJab.c is not, and text between typographic quotes becomes <name>
    // while a lone apostrophe is left alone.
    const Case cases[] = {
        {"from ann.lee@example.com", "from <mail>"},
        {"jwt eyJhbGc.eyJzdWIi", "jwt <token>"},
        {"jwt eyJhbGc.eyJzdWIi.sig-1_x", "jwt <token>"},
        {"jwt eyJab.c", "jwt eyJab.c"},
        {"opening “Secret Plan.md” failed", "opening <name> failed"},
        {"opening „Plan“ and ‘draft’", "opening <name> and <name>"},
        {"the user’s folder", "the user’s folder"},
        {"login with password: hunter2 failed", "login with password=<redacted> failed"},
        {"Authorization: Bearer abc", "Authorization: Bearer=<redacted>"},
        {"ann@example.com saved /Users/ann/a.txt as “a”", "<mail> saved ~/<hidden> as <name>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Redact::clean(c.text), c.expected) << c.text;
}

class NamedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

TEST(Redact, ErrorsAreDescribedWithDomainCodeAndCleanedText) {
    // Each result is the category or exception type name, the code (0 for an exception without
    // one), a colon and the cleaned text. For the system error, the path inside the what() text is
    // hidden as well.
    EXPECT_EQ(Redact::describeError(std::make_error_code(std::errc::no_such_file_or_directory)),
              "generic 2: No such file or directory");
    EXPECT_EQ(Redact::describeError(std::system_error(EACCES, std::system_category(), "open /home/ann/x")),
              "system 13: open ~/<hidden>: Permission denied");
    EXPECT_EQ(Redact::describeError(NamedError("could not open “Taxes 2025.pdf” for ann@example.com")),
              "qv::(anonymous namespace)::NamedError 0: could not open <name> for <mail>");
    // The word token counts as a credential key even in plain prose, so the message becomes
    // token=<redacted>.
    EXPECT_EQ(Redact::describeError(std::runtime_error("token expired")), "std::runtime_error 0: token=<redacted>");
}

}  // namespace
}  // namespace qv
