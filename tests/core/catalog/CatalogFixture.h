#pragma once

#include "core/catalog/AppCatalog.h"
#include "platform/apps/AppRegistry.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace qv::test {

// A temporary home whose "Applications" folder and "share/applications" desktop entries are the only installed
// apps the catalogue sees; the path caches start empty.
class CatalogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AppRegistry::install(std::make_shared<LocalAppRegistry>(
            LocalAppRegistry::Roots{{home / "Applications"}, {home / "share/applications"}}));
        AppCatalog::resetCaches();
    }
    void TearDown() override {
        AppRegistry::install(nullptr);
        AppCatalog::resetCaches();
    }

    TempHome home;
};

}  // namespace qv::test
