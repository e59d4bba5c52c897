#pragma once

#include "core/catalog/AppCatalog.h"
#include "platform/apps/AppRegistry.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace qv::test {

// While it lives, the home's "Applications" folder and "share/applications" desktop entries are the only
// installed apps the catalogue sees; the path caches start empty.
class HomeApps {
public:
    explicit HomeApps(const TempHome& home) {
        AppRegistry::install(std::make_shared<LocalAppRegistry>(
            LocalAppRegistry::Roots{{home / "Applications"}, {home / "share/applications"}}));
        AppCatalog::resetCaches();
    }
    ~HomeApps() {
        AppRegistry::install(nullptr);
        AppCatalog::resetCaches();
    }
    HomeApps(const HomeApps&) = delete;
    HomeApps& operator=(const HomeApps&) = delete;
};

// A temporary home whose apps are the only installed ones.
class CatalogFixture : public ::testing::Test {
protected:
    TempHome home;
    HomeApps homeApps{home};
};

}  // namespace qv::test
