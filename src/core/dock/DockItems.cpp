/*
 * Reads, edits and stores the Dock's tile lists through Defaults. path recovers a tile's file path
 * by decoding its URL with filePath, and tile builds a new entry whose URL comes from
 * directoryURL. replacingPath, add and remove compare tiles by that path, with one trailing slash
 * dropped on both sides, so "/a/" matches "/a". write stores a whole list under the key keyFor
 * picks. add and remove call restartDock only after a write has succeeded.
 */
#include "core/dock/DockItems.h"

#include <algorithm>
#include <cctype>

namespace qv::DockItems {

namespace {

constexpr const char* appsKey = "persistent-apps";
constexpr const char* othersKey = "persistent-others";

const char* keyFor(bool others) { return others ? othersKey : appsKey; }

// Only one slash is removed, and "/" itself becomes the empty text.
std::string withoutTrailingSlash(std::string path) {
    if (path.ends_with('/')) path.pop_back();
    return path;
}

// Characters a file URL's path keeps as they are; every other byte is percent-encoded.
bool keptInURLPath(unsigned char c) {
    // Letters, digits, the unreserved and sub-delimiter marks, ":", "@" and "/" stay literal. A
    // blank becomes "%20".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const PlistValue::Dictionary* dictionaryIn(const PlistValue::Dictionary& dictionary, const std::string& key) {
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : found->second.get<PlistValue::Dictionary>();
}

std::string lastComponent(const std::string& path) {
    // The size check keeps "/" intact. The slash is then found at 0, so the root's label is empty.
    const std::string trimmed = path.size() > 1 ? withoutTrailingSlash(path) : path;
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

std::string directoryURL(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        if (keptInURLPath(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // High nibble first, then low: the byte 0xC3 gives "%C3", so multibyte UTF-8 is
            // encoded byte by byte.
            url += hex[c >> 4];
            url += hex[c & 0xF];
        }
    }
    // Folder form is added whatever the path is, so file tiles get a trailing "/" too.
    if (!url.ends_with('/')) url += '/';
    return url;
}

std::optional<std::string> filePath(const std::string& ofURL) {
    constexpr std::string_view scheme = "file://";
    if (ofURL.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), ofURL.begin(), [](char a, char b) {
            return a == static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
        }))
        return std::nullopt;
    std::string rest = ofURL.substr(scheme.size());
    if (rest.starts_with("localhost/")) rest.erase(0, std::string_view("localhost").size());
    if (!rest.starts_with('/')) return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        const auto c = static_cast<unsigned char>(rest[i]);
        // Control bytes, the blank, DEL and characters that may not appear unencoded reject the
        // whole URL instead of being skipped.
        if (c <= ' ' || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
            c == '{' || c == '|' || c == '}')
            return std::nullopt;
        // A query or fragment ends the path; whatever follows is not checked.
        if (c == '?' || c == '#') break;
        if (c != '%') {
            path += static_cast<char>(c);
            continue;
        }
        // An escape needs two more characters: "ab%4" has size 4 and i+2 = 4, so it is rejected.
        if (i + 2 >= rest.size()) return std::nullopt;
        const int high = hexValue(rest[i + 1]);
        const int low = hexValue(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%20" gives 2*16+0 = 32, a blank. Decoded bytes are not checked again, so "%2F" yields a
        // "/".
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

Tiles tiles(Defaults& defaults, bool others) {
    const auto values = defaults.load(domain);
    const auto found = values.find(keyFor(others));
    if (found == values.end()) return {};
    const auto* array = found->second.get<PlistValue::Array>();
    if (!array) return {};
    Tiles list;
    for (const auto& entry : *array) {
        if (const auto* tile = entry.get<PlistValue::Dictionary>()) list.push_back(*tile);
    }
    return list;
}

std::optional<std::string> path(const Tile& ofTile) {
    const auto* tileData = dictionaryIn(ofTile, "tile-data");
    const auto* fileData = tileData ? dictionaryIn(*tileData, "file-data") : nullptr;
    if (!fileData) return std::nullopt;
    const auto found = fileData->find("_CFURLString");
    if (found == fileData->end()) return std::nullopt;
    const auto* url = found->second.get<std::string>();
    if (!url) return std::nullopt;
    auto parsed = filePath(*url);
    if (!parsed) return std::nullopt;
    // Tiles written by tile carry a trailing "/", which is dropped here so they compare equal to
    // plain paths.
    return withoutTrailingSlash(std::move(*parsed));
}

Tile tile(const std::string& forPath, bool isDirectory) {
    std::string label = lastComponent(forPath);
    if (label.ends_with(".app")) label.resize(label.size() - 4);
    PlistValue::Dictionary fileData{{"_CFURLString", directoryURL(forPath)}, {"_CFURLStringType", 15}};
    PlistValue::Dictionary tileData{{"file-label", label}, {"file-data", std::move(fileData)}};
    return {{"tile-type", isDirectory ? "directory-tile" : "file-tile"}, {"tile-data", std::move(tileData)}};
}

std::optional<Tiles> replacingPath(const std::string& oldPath, const std::string& newPath, const Tiles& in,
                                   bool isDirectory) {
    const std::string old = withoutTrailingSlash(oldPath);
    // When nothing matches, the function returns early without building a copy.
    if (std::ranges::none_of(in, [&](const Tile& t) { return path(t) == old; })) return std::nullopt;
    Tiles replaced;
    replaced.reserve(in.size());
    // A matching tile is replaced whole, so keys it carried beyond those tile writes are lost.
    // Non-matching tiles are copied unchanged.
    for (const auto& t : in) replaced.push_back(path(t) == old ? tile(newPath, isDirectory) : t);
    return replaced;
}

void write(Defaults& defaults, const Tiles& list, bool others) {
    PlistValue::Array array(list.begin(), list.end());
    const bool stored =
        defaults.modify(domain, [&](PlistValue::Dictionary& values) { values[keyFor(others)] = std::move(array); });
    if (!stored) throw DockError::writeFailed();
}

bool add(Defaults& defaults, const std::string& path, bool isDirectory) {
    // isDirectory also selects the list: folders go to "persistent-others", files to
    // "persistent-apps".
    Tiles list = tiles(defaults, isDirectory);
    const std::string wanted = withoutTrailingSlash(path);
    // A path already present returns false before any write or restart.
    if (std::ranges::any_of(list, [&](const Tile& t) { return DockItems::path(t) == wanted; })) return false;
    list.push_back(tile(path, isDirectory));
    // A failed write throws out of add, unlike remove, which turns the failure into false.
    write(defaults, list, isDirectory);
    restartDock();
    return true;
}

bool remove(Defaults& defaults, const std::string& path, bool others) {
    Tiles list = tiles(defaults, others);
    const std::string unwanted = withoutTrailingSlash(path);
    // Every tile of the path is dropped. A count of zero returns false without writing.
    const auto removed = std::erase_if(list, [&](const Tile& t) { return DockItems::path(t) == unwanted; });
    if (removed == 0) return false;
    try {
        write(defaults, list, others);
    } catch (const DockError&) {
        return false;
    }
    restartDock();
    return true;
}

}  // namespace qv::DockItems
