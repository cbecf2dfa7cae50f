// Extension slots: manifest checks and the Chromium arguments of the registry.
#include <gtest/gtest.h>

#include "bridges/extension_slots.hpp"
#include "test_support.hpp"

namespace velkarin::node_core {
namespace {

using testing::TempDir;

// An empty error means the manifest must be accepted. Otherwise the error is a substring that must
// appear in the message.
struct SlotCase {
    std::string manifest;  //!< empty: no manifest.json at all
    std::string error;     //!< empty: accepted
};

// manifest_version must be the number 2 or 3. A string "3" and a missing field are rejected as
// well, the missing one shown as undefined. Blocked permissions name the slot id and the
// permission, whether listed in permissions or host_permissions.
TEST(ExtensionSlots, ManifestChecks) {
    TempDir dir;
    const std::string manifestPath = (dir / "x/manifest.json").string();
    const std::vector<SlotCase> cases{
        {R"({"manifest_version":3,"name":" Yardımcı ","version":"1.2","permissions":["tabs"],"host_permissions":["https://a.test/*"]})",
         ""},
        {R"({"manifest_version":2})", ""},
        {R"({"manifest_version":4})", "Desteklenmeyen manifest_version (4): " + manifestPath},
        {R"({"name":"x"})", "Desteklenmeyen manifest_version (undefined): " + manifestPath},
        {R"({"manifest_version":"3"})", "Desteklenmeyen manifest_version (3): " + manifestPath},
        {R"({"manifest_version":3,"permissions":["tabs","debugger"]})",
         "Eklenti izni engellendi (slot1): debugger"},
        {R"({"manifest_version":3,"host_permissions":["<all_urls>"]})",
         "Eklenti izni engellendi (slot1): <all_urls>"},
        {R"({"manifest_version":3,"permissions":["nativeMessaging"]})",
         "Eklenti izni engellendi (slot1): nativeMessaging"},
        {"", "No such file"},
        {"not json", manifestPath + ": "},
    };
    for (const auto& c : cases) {
        // The folder is recreated for each case, so a manifest written for one case cannot affect
        // the next.
        std::filesystem::remove_all(dir / "x");
        std::filesystem::create_directories(dir / "x");
        if (!c.manifest.empty()) dir.write("x/manifest.json", c.manifest);
        auto slot = validateExtensionSlot("slot1", dir / "x");
        if (c.error.empty()) {
            ASSERT_TRUE(slot) << c.manifest << " → " << slot.message();
            continue;
        }
        ASSERT_FALSE(slot) << c.manifest;
        EXPECT_NE(slot.message().find(c.error), std::string::npos) << c.manifest << " → " << slot.message();
    }
}

// Names are trimmed. A blank name falls back to the slot id and an empty version to "0.0.0".
// Non-string permission entries are dropped, and host permissions are appended after the plain
// ones.
TEST(ExtensionSlots, NamesVersionsAndMissingFolders) {
    TempDir dir;
    dir.write(
        "a/manifest.json",
        R"({"manifest_version":3,"name":" Yardımcı ","version":"1.2","permissions":["tabs",7],"host_permissions":["https://a.test/*"]})");
    dir.write("b/manifest.json", R"({"manifest_version":2,"name":"  ","version":""})");
    auto a = validateExtensionSlot("a", dir / "a");
    ASSERT_TRUE(a) << a.message();
    EXPECT_EQ(a->name, "Yardımcı");
    EXPECT_EQ(a->version, "1.2");
    EXPECT_EQ(a->manifestVersion, 3);
    EXPECT_EQ(a->dir, (dir / "a").string());
    EXPECT_EQ(a->permissions, (std::vector<std::string>{"tabs", "https://a.test/*"}));
    auto b = validateExtensionSlot("b", dir / "b");
    ASSERT_TRUE(b) << b.message();
    EXPECT_EQ(b->name, "b");
    EXPECT_EQ(b->version, "0.0.0");
    // The caller may deny another set.
    EXPECT_FALSE(validateExtensionSlot("a", dir / "a", {"tabs"}));
    EXPECT_FALSE(validateExtensionSlot("gone", dir / "missing"));
    // A comma in the folder path is refused, since the browser flags join folders with commas and
    // such a path would split in two.
    dir.write("c,d/manifest.json", R"({"manifest_version":3})");
    auto comma = validateExtensionSlot("c", dir / "c,d");
    ASSERT_FALSE(comma);
    EXPECT_NE(comma.message().find("virgül"), std::string::npos);
}

// Builds a slot with only id and dir set, all the registry needs to produce flags.
ExtensionSlot slotAt(std::string id, std::string dir) {
    ExtensionSlot slot;
    slot.id = std::move(id);
    slot.dir = std::move(dir);
    return slot;
}

// With no slots there are no flags. Re-registering an existing id replaces its folder in place,
// keeping its position and the slot count.
TEST(ExtensionSlots, RegistryOrderReplacementAndChromiumArgs) {
    ExtensionSlotRegistry registry;
    EXPECT_TRUE(registry.chromiumArgs().empty());
    registry.registerSlot(slotAt("one", "/ext/one"));
    registry.registerSlot(slotAt("two", "/ext/two"));
    EXPECT_EQ(registry.chromiumArgs(),
              (std::vector<std::string>{"--disable-extensions-except=/ext/one,/ext/two",
                                        "--load-extension=/ext/one,/ext/two"}));
    registry.registerSlot(slotAt("one", "/ext/uno"));
    ASSERT_EQ(registry.slots().size(), 2u);
    EXPECT_EQ(registry.slots()[0].dir, "/ext/uno");
    EXPECT_EQ(registry.chromiumArgs()[1], "--load-extension=/ext/uno,/ext/two");
}

}  // namespace
}  // namespace velkarin::node_core
