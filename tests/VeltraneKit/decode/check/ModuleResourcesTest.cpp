/*
 * Checks where a program looks for its resource bundle. Most cases build a small folder tree under
 * a temporary root, ask for the bundle of an executable path in it and compare the folder found.
 * The order shown is the install tree's share folder, then the executable's own folder, then the
 * resources folder named by the build. The last tests use this program's real location and the
 * committed reference.
 */
#include "decode/check/ModuleResources.hpp"
#include "decode/check/ReferenceCheck.hpp"

#include "VeltraneKit/decode/check/CheckSupport.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
namespace fs = std::filesystem;

namespace {

// Each test gets an empty root of its own, which is removed afterwards. The executables are only
// named, never created, so the lookup works on their paths alone.
class ModuleResources : public ::testing::Test {
protected:
    void SetUp() override { root = checktest::freshFolder("resources"); }
    void TearDown() override { fs::remove_all(root); }
    void folder(const fs::path& relative) { fs::create_directories(root / relative); }
    fs::path root;
};

} // namespace

TEST_F(ModuleResources, PlacesAreTriedInOrder) {
    struct Case {
        const char* name;
        std::vector<const char*> folders; // made under the root
        const char* executable;           // relative to the root
        std::optional<const char*> found; // relative to the root
        std::optional<const char*> buildResources = std::nullopt; // relative to the root
    };
    // With usr/bin/veltrane the install place is usr/share/veltrane, one level up from the
    // executable's folder. A place counts only if its folder exists, so sources that are gone give
    // no bundle. The "no ancestor" row has a resources folder two levels above the program, which
    // stays unfound because no build folder is passed.
    const std::vector<Case> cases{
        {"install tree", {"usr/bin", "usr/share/veltrane/VeltraneKit_VeltraneKit.bundle/Reference"}, "usr/bin/veltrane",
         "usr/share/veltrane/VeltraneKit_VeltraneKit.bundle"},
        {"beside a bare executable", {"opt/veltrane/VeltraneKit_VeltraneKit.bundle"}, "opt/veltrane/veltrane",
         "opt/veltrane/VeltraneKit_VeltraneKit.bundle"},
        {"the install tree before the bare place",
         {"usr/share/veltrane/VeltraneKit_VeltraneKit.bundle", "usr/bin/VeltraneKit_VeltraneKit.bundle"},
         "usr/bin/veltrane", "usr/share/veltrane/VeltraneKit_VeltraneKit.bundle"},
        {"a build folder outside the sources", {"src/VeltraneKit/Resources/Reference", "elsewhere/tests"},
         "elsewhere/tests/test_decode", "src/VeltraneKit/Resources", "src/VeltraneKit/Resources"},
        {"an installed bundle before the sources'", {"usr/share/veltrane/VeltraneKit_VeltraneKit.bundle",
                                                     "src/VeltraneKit/Resources"},
         "usr/bin/veltrane", "usr/share/veltrane/VeltraneKit_VeltraneKit.bundle", "src/VeltraneKit/Resources"},
        {"sources the build named but that are gone", {"usr/bin"}, "usr/bin/veltrane", std::nullopt,
         "src/VeltraneKit/Resources"},
        {"no ancestor is searched", {"src/VeltraneKit/Resources", "src/build/tests"}, "src/build/tests/test_decode",
         std::nullopt},
        {"nowhere", {"usr/bin"}, "usr/bin/veltrane", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one root, so it is emptied first. Otherwise the bundle made for the first
        // row would still be found by the "nowhere" row.
        fs::remove_all(root);
        for (const auto* made : c.folders) folder(made);
        std::optional<fs::path> buildResources;
        // Stays empty for a row without build resources; joining an empty path would name the root
        // itself.
        if (c.buildResources) buildResources = root / *c.buildResources;
        const auto bundle = moduleResourceBundle(root / c.executable, buildResources);
        if (!c.found) {
            EXPECT_EQ(bundle, std::nullopt);
            continue;
        }
        ASSERT_TRUE(bundle.has_value());
        // Paths compare part by part, so the folder must come back without a detour such as
        // usr/bin/../share.
        EXPECT_EQ(bundle->folder, (root / *c.found).lexically_normal());
    }
}

// A bundle without the folder is still the bundle: its lack is the caller's to report.
TEST_F(ModuleResources, ABundleWithoutTheResourceAnswersNone) {
    folder("opt/VeltraneKit_VeltraneKit.bundle");
    const auto bundle = moduleResourceBundle(root / "opt" / "veltrane", std::nullopt);
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(bundle->resource("Reference"), std::nullopt);
    // The same bundle object now finds the folder: the resource is looked up at each call, not
    // when the bundle was found.
    folder("opt/VeltraneKit_VeltraneKit.bundle/Reference");
    EXPECT_EQ(bundle->resource("Reference"), bundle->folder / "Reference");
}

// This test program runs from its build folder, wherever it lies, and finds the sources' reference.
TEST(ModuleResourcesOfThisProgram, FindTheCommittedReference) {
    const auto reference = DecodeCheck::Reference::fromResources();
    // Both sides are made canonical, since the two routes may spell the path of one file
    // differently.
    EXPECT_EQ(fs::canonical(reference.pcap), fs::canonical(checktest::referenceFolder() / "reference.pcap"));
    // The committed version file ends in a newline, which the text read from it no longer has.
    EXPECT_EQ(reference.tshark, "TShark (Wireshark) 4.6.9.");
    EXPECT_FALSE(reference.expected.fields.empty());
}

TEST(ModuleResourcesOfThisProgram, NotBundledSaysWhatIsMissing) {
    EXPECT_STREQ(DecodeCheck::NotBundled().what(),
                 "the reference capture (VeltraneKit_VeltraneKit.bundle) is not beside this program");
}
