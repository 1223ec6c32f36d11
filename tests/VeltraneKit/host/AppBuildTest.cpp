/*
 * Checks a build's version and commit in JSON both ways, in comparisons, as readable text and as
 * taken from the running program. Absent and empty are kept apart throughout: an absent field is
 * left out of the JSON and null decodes to absent, while an empty version survives both ways.
 * Plain equality is strict about this, whereas sameBuild() decides by what both sides know.
 */
#include "host/AppBuild.hpp"

#include "BuildStamp.hpp"
#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace veltrane;
using nlohmann::json;

static const std::optional<std::string> none;

TEST(AppBuild, EncodesPresentFieldsOnly) {
    EXPECT_EQ(json(AppBuild{none, "v0.5-32-g4473fa9"}).dump(), R"({"commit":"v0.5-32-g4473fa9"})");
    // The raw string needs the delimiter j because the version ends in a parenthesis followed by a
    // quote, which would close a plain one. The keys come out sorted, so commit precedes version.
    EXPECT_EQ(json(AppBuild{"1.2 (7)", "v1.2"}).dump(), R"j({"commit":"v1.2","version":"1.2 (7)"})j");
    EXPECT_EQ(json(AppBuild{}).dump(), "{}");
    EXPECT_EQ(json(AppBuild{"", none}).dump(), R"({"version":""})");
}

TEST(AppBuild, Decodes) {
    struct Case {
        const char* text;
        AppBuild expected;
    };
    // null counts as a missing field, and an unknown key is ignored whatever its value.
    const std::vector<Case> cases = {
        {"{}", {}},
        {R"({"version":null,"commit":"v0.5"})", {none, "v0.5"}},
        {R"({"version":"1.0","commit":null})", {"1.0", none}},
        {R"({"version":"","other":[1,2]})", {"", none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json::parse(c.text).get<AppBuild>(), c.expected);
    }
    // These are all valid JSON of the wrong shape, so parsing succeeds and the conversion has to
    // fail, with the project's own error type.
    for (const char* bad : {R"({"version":5})", R"({"commit":{"hash":"x"}})", R"({"commit":false})", "[]", R"("v1")"}) {
        SCOPED_TRACE(bad);
        try {
            (void)json::parse(bad).get<AppBuild>();
            // Records the failure without leaving the test, so the remaining texts are still
            // tried.
            ADD_FAILURE() << "decoded";
        } catch (const JSONDecodingError& e) {
            EXPECT_EQ(e.kind(), JSONDecodingError::Kind::typeMismatch);
        }
    }
}

TEST(AppBuild, EqualityAndSameBuild) {
    EXPECT_NE((AppBuild{none, "c"}), (AppBuild{"", "c"})) << "absent and empty versions differ";
    EXPECT_EQ((AppBuild{"1", "c"}), (AppBuild{"1", "c"}));

    struct Case {
        const char* name;
        AppBuild a, b;
        bool same;
    };
    // Two known commits decide alone: v1 and v1 match although the versions are 1.0 and 2.0. If a
    // commit is missing the versions decide, and both must be known, so two absent versions are no
    // match.
    const std::vector<Case> cases = {
        {"equal commits, other versions", {"1.0", "v1"}, {"2.0", "v1"}, true},
        {"other commits, equal versions", {"1.0", "v1"}, {"1.0", "v2"}, false},
        {"one commit, equal versions", {"1.0", "v1"}, {"1.0", none}, true},
        {"one commit, other versions", {"1.0", "v1"}, {"2.0", none}, false},
        {"one commit, no versions", {none, "v1"}, {none, none}, false},
        {"nothing known", {}, {}, false},
        {"only versions, equal", {"1.0", none}, {"1.0", none}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.sameBuild(c.b), c.same);
        // The rule has to be symmetric, so each case is also asked the other way round.
        EXPECT_EQ(c.b.sameBuild(c.a), c.same);
    }
}

TEST(AppBuild, Description) {
    EXPECT_EQ((AppBuild{"1.2 (7)", "v0.5-32-g4473fa9"}).description(), "1.2 (7), commit v0.5-32-g4473fa9");
    EXPECT_EQ((AppBuild{none, "v0.5"}).description(), "commit v0.5");
    EXPECT_EQ((AppBuild{"1.2", none}).description(), "1.2");
    EXPECT_EQ(json::parse("{}").get<AppBuild>().description(), "unknown");
}

TEST(AppBuild, OwnBuildCarriesTheStampedRevision) {
    const auto build = AppBuild::current("0.1.0");
    EXPECT_EQ(build.version, "0.1.0");
    // An empty stamp must become an absent commit, because an empty string would not equal none.
    const std::string revision = BuildStamp::revision;
    if (revision.empty()) EXPECT_EQ(build.commit, none);
    else EXPECT_EQ(build.commit, revision);
    EXPECT_EQ(AppBuild::current(none).version, none);
}
