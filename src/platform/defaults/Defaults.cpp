/*
 * Implements the read-modify-write path of Defaults and the typed getters of DefaultsDomain. Each
 * getter calls value(), which loads the whole domain afresh from the store and takes out one key,
 * then converts by the stored kind. set and remove go through Defaults::modify, which serializes
 * load, edit and store under one mutex.
 */
#include "platform/defaults/Defaults.h"

#include "platform/bundle/BundleInfo.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qv {

bool Defaults::modify(const std::string& domain, const std::function<void(PlistValue::Dictionary&)>& change) {
    // Without this lock two set calls could load the same dictionary, and the later store would
    // drop the earlier change; stores by other objects or processes are not covered.
    std::lock_guard lock(modifyMutex_);
    PlistValue::Dictionary values = load(domain);
    change(values);
    return store(domain, values);
}

DefaultsDomain DefaultsDomain::standard(Defaults& defaults) {
    const std::string& identifier = BundleInfo::main().identifier;
    return DefaultsDomain(defaults, identifier.empty() ? QV_BUNDLE_IDENTIFIER_DEFAULT : identifier);
}

std::optional<PlistValue> DefaultsDomain::value(const std::string& key) const {
    PlistValue::Dictionary values = defaults_.load(name_);
    const auto found = values.find(key);
    if (found == values.end()) return std::nullopt;
    // The loaded dictionary is a local copy, so its entry can be moved out.
    return std::move(found->second);
}

namespace {

bool equalsIgnoringCase(const std::string& text, const std::string& word) {
    // ranges::equal also requires equal lengths, so "yes" matches "YES" but not "yess".
    return std::ranges::equal(text, word, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

bool DefaultsDomain::boolFor(const std::string& key) const {
    const auto found = value(key);
    if (!found) return false;
    if (const auto* flag = found->get<bool>()) return *flag;
    if (const auto* number = found->get<std::int64_t>()) return *number != 0;
    if (const auto* number = found->get<double>()) return *number != 0;
    if (const auto* text = found->get<std::string>())
        return equalsIgnoringCase(*text, "yes") || equalsIgnoringCase(*text, "true") || *text == "1";
    return false;
}

std::optional<std::int64_t> DefaultsDomain::integerFor(const std::string& key) const {
    const auto found = value(key);
    if (!found) return std::nullopt;
    if (const auto* number = found->get<std::int64_t>()) return *number;
    if (const auto* flag = found->get<bool>()) return *flag ? 1 : 0;
    if (const auto* number = found->get<double>()) {
        // Out-of-range and NaN reals have no integer value.
        if (!(*number > -9.3e18 && *number < 9.3e18)) return std::nullopt;
        // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(*number);
    }
    if (const auto* text = found->get<std::string>()) {
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
        // The whole text must parse: "12" gives 12, while "12a", " 12" and "+12" give nothing.
        if (error == std::errc() && end == text->data() + text->size() && !text->empty()) return number;
    }
    return std::nullopt;
}

std::optional<std::string> DefaultsDomain::stringFor(const std::string& key) const {
    auto found = value(key);
    if (!found || !found->get<std::string>()) return std::nullopt;
    return *found->get<std::string>();
}

std::optional<std::vector<std::string>> DefaultsDomain::stringArrayFor(const std::string& key) const {
    const auto found = value(key);
    if (!found || !found->get<PlistValue::Array>()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : *found->get<PlistValue::Array>()) {
        // One non-text item rejects the whole array rather than being skipped.
        if (!item.get<std::string>()) return std::nullopt;
        texts.push_back(*item.get<std::string>());
    }
    return texts;
}

std::optional<PlistValue::Data> DefaultsDomain::dataFor(const std::string& key) const {
    const auto found = value(key);
    if (!found || !found->get<PlistValue::Data>()) return std::nullopt;
    return *found->get<PlistValue::Data>();
}

bool DefaultsDomain::set(const std::string& key, PlistValue value) {
    return defaults_.modify(name_,
                            [&](PlistValue::Dictionary& values) { values.insert_or_assign(key, std::move(value)); });
}

bool DefaultsDomain::remove(const std::string& key) {
    return defaults_.modify(name_, [&](PlistValue::Dictionary& values) { values.erase(key); });
}

}  // namespace qv
