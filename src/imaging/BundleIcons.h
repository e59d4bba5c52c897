#pragma once

#include "core/catalog/AppDefinition.h"
#include "core/store/LauncherConfig.h"

#include <QByteArray>

#include <optional>

// The icon file of launcher bundles.
namespace qv::BundleIcons {

// The ".icns" file of a launcher's bundle: its app's icon (the terminal's for command modes without one) with
// the launcher sash and badge, at 1024 pixels and below. Nothing when the mode has no icon. May run the slow
// app search.
std::optional<QByteArray> icns(const LauncherConfig& config, const AppTable& apps);

// Makes launcher bundles written by this process carry `icns`.
void install();

}  // namespace qv::BundleIcons
