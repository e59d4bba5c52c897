/*
 * Turns a pass-paths choice into the concrete list handed to an app, by visiting the variant with
 * one overload per case.
 */
#include "core/catalog/AppDefinition.h"

#include "core/files/FileKit.h"

#include <algorithm>

namespace qv {

std::vector<std::string> PassPaths::paths(const std::vector<std::string>& in, const std::string& home) const {
    struct Pick {
        const std::vector<std::string>& in;
        const std::string& home;
        std::vector<std::string> operator()(const All&) const { return in; }
        std::vector<std::string> operator()(const None&) const { return {}; }
        std::vector<std::string> operator()(const First& first) const {
            // The count is clamped into 0 to in.size() before slicing, so with three folders
            // First{-2} yields none and First{5} yields all three, and no iterator ever runs past
            // the end.
            const auto count = static_cast<std::size_t>(
                std::clamp<std::int64_t>(first.count, 0, static_cast<std::int64_t>(in.size())));
            return {in.begin(), in.begin() + static_cast<std::ptrdiff_t>(count)};
        }
        std::vector<std::string> operator()(const Explicit& list) const {
            std::vector<std::string> expanded;
            // This case ignores the given folders and expands each listed path against home.
            for (const auto& path : list.paths) expanded.push_back(FileKit::expand(path, home));
            return expanded;
        }
    };
    return std::visit(Pick{in, home}, value);
}

}  // namespace qv
