/*
 * Turns free text into launcher aliases and finds launchers by alias or id. normalizedAlias trims
 * blanks, folds accents away and then slugs the result down to lower-case ASCII letters, digits
 * and hyphens. uniqueAlias and find both compare against that normalized form. Each call reads
 * every launcher from disk through loadAll. Reserved command words and the aliases of other
 * launchers are never handed out.
 */
#include "core/store/Launcher.h"
#include "core/text/TextTrim.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace qv {
namespace {

// Only lower-case letters are listed because slug lower-cases its text before testing each
// character.
bool isAliasCharacter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'; }

// Decomposes, drops the combining marks that carry accents, and composes again: "Café" becomes "Cafe".
std::string foldDiacritics(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // On any normalizer failure the text comes back unchanged; slug still drops whatever is not a
    // plain alias character.
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString stripped;
    // Steps by code point, so a character outside the basic plane advances by two UTF-16 units.
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // Only non-spacing marks are dropped; other combining marks, such as spacing or enclosing
        // ones, stay in the text.
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i += U16_LENGTH(c);
    }
    const icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) return text;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace

const std::set<std::string>& Launcher::reservedAliases() {
    // The command line tool's command words, "help" and "version", and the tool's own names: an alias "qv"
    // would become a shell function that calls itself.
    static const std::set<std::string> words = {
        "launch", "run", "dry", "create-launcher", "list", "doctor", "prompt", "help", "version", "qv", "qvd"};
    return words;
}

std::string Launcher::slug(const std::string& text) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(text);
    lower.toLower(icu::Locale::getRoot());
    // Only the plain space becomes a hyphen. Tabs and other blanks are removed by the filter
    // below, so "My App" becomes "my-app".
    lower.findAndReplace(icu::UnicodeString(u' '), icu::UnicodeString(u'-'));

    std::string out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If the character iterator cannot be made, out stays empty and the result is "launcher".
    if (U_SUCCESS(status) && characters) {
        characters->setText(lower);
        // Keep a user-perceived character only when it is one plain alias character: "é" written as e plus
        // a combining accent is one character and is dropped whole.
        for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
             start = end, end = characters->next()) {
            // A span of exactly one UTF-16 unit is a character made of a single unit; anything
            // longer can never be one plain alias character.
            if (end - start == 1 && isAliasCharacter(lower.charAt(start)))
                out += static_cast<char>(lower.charAt(start));
        }
    }
    // Text with nothing usable in it, such as one written only in other scripts, yields
    // "launcher".
    return out.empty() ? "launcher" : out;
}

// Worked example: " Café Bar " is trimmed to "Café Bar", folded to "Cafe Bar" and slugged to
// "cafe-bar".
std::string Launcher::normalizedAlias(const std::string& text) { return slug(foldDiacritics(text::trimBlanks(text))); }

std::string Launcher::uniqueAlias(const std::string& text, const std::optional<std::string>& excluding,
                                  const std::string& home) {
    const std::string candidate = normalizedAlias(text);
    // A copy of the reserved words, so that the aliases of other launchers can be added to it.
    std::set<std::string> taken = reservedAliases();
    for (const auto& launcher : loadAll(home)) {
        // The launcher being saved is skipped, so that it may keep the alias it already has.
        if (excluding && launcher.id == *excluding) continue;
        if (launcher.config.alias) taken.insert(*launcher.config.alias);
    }
    if (!taken.contains(candidate)) return candidate;
    // Numbering starts at 2: if "notes" is taken, "notes-2" is tried next, then "notes-3". The
    // loop ends because the taken set is finite.
    for (long n = 2;; ++n) {
        std::string numbered = candidate + "-" + std::to_string(n);
        if (!taken.contains(numbered)) return numbered;
    }
}

// Aliases are checked before ids. The text is normalized before it is compared with aliases, but
// an id must match the raw text exactly.
std::optional<Launcher> Launcher::find(const std::string& text, const std::string& home) {
    const std::string key = normalizedAlias(text);
    auto launchers = loadAll(home);
    for (auto& launcher : launchers) {
        if (launcher.config.alias == key) return std::move(launcher);
    }
    for (auto& launcher : launchers) {
        if (launcher.id == text) return std::move(launcher);
    }
    return std::nullopt;
}

}  // namespace qv
