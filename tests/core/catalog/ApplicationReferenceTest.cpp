/*
 * Tests the link between a picked app and the reference stored for it. applicationReference gives
 * a bundle's identifier when it has one and keeps the path otherwise. applicationURL and
 * applicationName lead a reference back to the app, matching identifiers without regard to case
 * and also finding desktop entries under share/applications.
 */
#include "core/catalog/AppCatalog.h"

#include "core/catalog/CatalogFixture.h"
#include "platform/apps/BundleFixture.h"

namespace qv {
namespace {

class ApplicationReferenceTest : public test::CatalogFixture {};

// A bundle with an empty identifier, and a path that does not exist, are both kept as their path.
TEST_F(ApplicationReferenceTest, PickedAppsBecomeIdentifiersOrPaths) {
    const auto withID = test::makeAppBundle(home / "Applications", "Editor", "com.example.editor");
    const auto withoutID = test::makeAppBundle(home / "Downloads", "Loose", "");
    EXPECT_EQ(AppCatalog::applicationReference(withID), "com.example.editor");
    EXPECT_EQ(AppCatalog::applicationReference(withoutID), withoutID);
    EXPECT_EQ(AppCatalog::applicationReference(home / "Missing.app"), home / "Missing.app");
}

// A reference that resolves to nothing gives no URL. Its name is the last path component when the
// reference is an absolute path ("Gone.app") and the reference text otherwise. A "~" path is not
// expanded here, so it finds nothing.
TEST_F(ApplicationReferenceTest, ReferencesLeadBackToAppsAndNames) {
    const auto editor = test::makeAppBundle(home / "Applications", "Editor", "com.example.editor");
    const auto entry = home.write("share/applications/org.example.Term.desktop",
                                  "[Desktop Entry]\nType=Application\nName=Example Terminal\nExec=term\n");
    const struct {
        std::string reference;
        std::optional<std::string> url;
        std::string name;
    } cases[] = {
        {"com.example.editor", editor, "Editor"},
        {"COM.EXAMPLE.EDITOR", editor, "Editor"},
        {editor, editor, "Editor"},
        {"org.example.Term", entry, "Example Terminal"},
        {"/Applications/Gone.app", std::nullopt, "Gone.app"},
        {"com.example.nothing", std::nullopt, "com.example.nothing"},
        {"", std::nullopt, ""},
        {"~/Applications/Editor.app", std::nullopt, "~/Applications/Editor.app"},
    };
    for (const auto& [reference, url, name] : cases) {
        EXPECT_EQ(AppCatalog::applicationURL(reference), url) << reference;
        EXPECT_EQ(AppCatalog::applicationName(reference), name) << reference;
    }
}

}  // namespace
}  // namespace qv
