/*
 * Covers what is read about a site: its name and templates, access points, radio neighbours and
 * WLAN settings, along with sorting, redaction and the trimming of text. Most tests prepare
 * answers by path in a ReplayMistClient, call one reader, then check both the result and the
 * requests recorded on the way. Several answers under one path are handed out in turn, which is
 * how paging and repeated calls are driven. Malformed elements are mixed into the answers to pin
 * down which are skipped, which are replaced by a fallback and which raise an error.
 */
#include "mist/LocalizedText.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistError.hpp"
#include "mist/MistSite.hpp"
#include "mist/ReplayMistClient.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unicode/locid.h>

namespace veltrane {
namespace {

using Answers = std::map<std::string, std::vector<ReplayMistClient::Result>>;

static MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

// Keeps the order and drops the IDs, so a comparison checks sorting; where names tie, the IDs have
// to be checked separately.
static std::vector<std::string> names(const std::vector<MistSite>& sites) {
    std::vector<std::string> out;
    for (const auto& site : sites) out.push_back(site.name);
    return out;
}

// ICU reads the locale once from the environment; the tests pin one so they do not depend on it.
class MistSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(environment_, status);
    }
    // Holds the locale from before SetUp, because members are initialised when the fixture object
    // is built.
    icu::Locale environment_ = icu::Locale::getDefault();
};

TEST_F(MistSiteTest, OrgSitesSortNaturallyAndSkipElementsWithoutATextID) {
    // The elements with a numeric ID, the bare text and the null are skipped. A missing name or
    // one that is not text is replaced by the ID, which gives alpha and s3.
    const ReplayMistClient client("org", Answers{{"/api/v1/orgs/org/sites", {json(R"([
        {"id": "s10", "name": "Site 10"}, {"id": "s2", "name": "site 2"}, {"id": 7, "name": "Numeric"},
        {"id": "s1", "name": "Site 1"}, {"id": "alpha"}, {"id": "s1b", "name": "SITE 1"}, "x", null,
        {"id": "s3", "name": 3}])")}}});
    const auto sites = client.orgSites();
    // Digits sort before letters, so s3 precedes Site 1, and numbers compare by value, so 2
    // precedes 10.
    EXPECT_EQ(names(sites), (std::vector<std::string>{"alpha", "s3", "Site 1", "SITE 1", "site 2", "Site 10"}));
    EXPECT_EQ(sites[2], (MistSite{"s1", "Site 1"}));
    EXPECT_EQ(sites[3].id, "s1b"); // equal under the comparison: answer order kept
    ASSERT_EQ(client.requests().size(), 1u);
    EXPECT_EQ(client.requests()[0].query, (std::vector<MistRequest::QueryItem>{{"limit", "1000"}}));

    // An object in place of the list gives no sites instead of an error.
    EXPECT_TRUE(ReplayMistClient("org", Answers{{"/api/v1/orgs/org/sites", {json(R"({"id": "s"})")}}})
                    .orgSites().empty());
}

TEST_F(MistSiteTest, ForbiddenSiteListFallsBackToTheTokensSitePrivileges) {
    // Of the five privileges two survive. The one without org_id is accepted and takes its ID as
    // its name; the others fail on a foreign organisation, a scope other than site, or a missing
    // site_id.
    const ReplayMistClient client("org", Answers{
        {"/api/v1/orgs/org/sites", {MistError::forbidden("/api/v1/orgs/org/sites")}},
        {"/api/v1/self", {json(R"({"privileges": [
            {"scope": "site", "org_id": "org", "site_id": "b", "name": "Branch"},
            {"scope": "site", "org_id": "other", "site_id": "x", "name": "Elsewhere"},
            {"scope": "site", "site_id": "a"},
            {"scope": "org", "org_id": "org", "name": "Whole"},
            {"scope": "site", "org_id": "org", "name": "No site"}]})")}}});
    EXPECT_EQ(client.orgSites(), (std::vector<MistSite>{{"a", "a"}, {"b", "Branch"}}));

    // Any other failure, and a failing fallback, are passed on.
    const ReplayMistClient down("org", Answers{{"/api/v1/orgs/org/sites", {MistError::unauthorized()}}});
    EXPECT_THROW(down.orgSites(), MistError);
    // A single request shows that the fallback was not tried: it is reserved for a forbidden
    // answer.
    EXPECT_EQ(down.requests().size(), 1u);
    const ReplayMistClient noSelf("org", Answers{
        {"/api/v1/orgs/org/sites", {MistError::forbidden("/p")}}, {"/api/v1/self", {MistError::network("gone")}}});
    // The error is caught by hand because its value matters: the caller must get the fallback's
    // network error, not the forbidden one that led to it. EXPECT_THROW would check the type
    // alone.
    try {
        noSelf.orgSites();
        FAIL() << "no error";
    } catch (const MistError& error) {
        EXPECT_EQ(error, MistError::network("gone"));
    }
}

TEST_F(MistSiteTest, SiteSortComparesNumbersByValueWithoutCase) {
    // B9 and b9 are equal under the comparison and keep their input order, and both come before
    // b10 because 9 is less than 10.
    std::vector<MistSite> sites{{"1", "b10"}, {"2", "B9"}, {"3", "a"}, {"4", "b9"}, {"5", "Ä"}};
    sortSitesByName(sites);
    EXPECT_EQ(names(sites), (std::vector<std::string>{"a", "Ä", "B9", "b9", "b10"}));

    // The locale decides: Swedish puts Ä after z.
    UErrorCode status = U_ZERO_ERROR;
    // The locale changes between two sorts in one test, so the sort must follow the current
    // default. A collator kept from the first sort would give Alby, Ärla, zon. TearDown puts the
    // locale back.
    icu::Locale::setDefault(icu::Locale("sv_SE"), status);
    std::vector<MistSite> swedish{{"1", "Ärla"}, {"2", "zon"}, {"3", "Alby"}};
    sortSitesByName(swedish);
    EXPECT_EQ(names(swedish), (std::vector<std::string>{"Alby", "zon", "Ärla"}));
    EXPECT_EQ(nlohmann::json(MistSite{"i", "n"}).dump(), R"({"id":"i","name":"n"})");
    // Both members are required when reading a site from JSON; a missing name throws instead of
    // becoming empty.
    EXPECT_THROW((void)nlohmann::json::parse(R"({"id":"i"})").get<MistSite>(), nlohmann::json::exception);
}

// Under LC_ALL=C or POSIX, ICU's default locale is en_US_POSIX, whose own order puts every capital
// first; sites still sort as a person reads them.
TEST_F(MistSiteTest, SiteSortUnderThePOSIXLocaleIgnoresCase) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    // With capitals first, these would come out as Site 1, Site 10, Zoo, apple, site 2.
    std::vector<MistSite> sites{{"1", "Zoo"}, {"2", "site 2"}, {"3", "Site 10"}, {"4", "apple"}, {"5", "Site 1"}};
    sortSitesByName(sites);
    // Cleared before reuse, since a failure left over from the earlier call would make ICU skip
    // restoring the locale.
    status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
    EXPECT_EQ(names(sites), (std::vector<std::string>{"apple", "Site 1", "site 2", "Site 10", "Zoo"}));
}

// Each device has one radio with an address and one without, so the number of addresses expected
// equals the number of devices.
static MistJSON aps(int count) {
    MistJSON::Array elements;
    for (int i = 0; i < count; ++i)
        elements.push_back(json(R"({"radio_stat": {"band_24": {"mac": "5c5b35000010"}, "band_5": {}}})"));
    return MistJSON(std::move(elements));
}

TEST_F(MistSiteTest, RadioAddressesOnlyWhenTheAPListCannotHaveBeenCut) {
    // Zero devices give a list that is present but empty, and 999 give 999 addresses. At 1000 the
    // answer is as long as the request's limit and may have been cut, so there is no list at all.
    const struct {
        int count;
        std::optional<std::size_t> radios;
    } cases[] = {{0, 0}, {1, 1}, {999, 999}, {1000, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const ReplayMistClient client("org", Answers{{"/api/v1/sites/s/stats/devices?type=ap", {aps(c.count)}}});
        const auto list = MistSiteAPs::load("s", client);
        EXPECT_EQ(list.size(), static_cast<std::size_t>(c.count));
        const auto macs = MistSiteAPs::radioMACs(list);
        ASSERT_EQ(macs.has_value(), c.radios.has_value());
        if (macs) {
            EXPECT_EQ(macs->size(), *c.radios);
        }
        EXPECT_EQ(client.requests()[0].query,
                  (std::vector<MistRequest::QueryItem>{{"type", "ap"}, {"limit", "1000"}}));
    }
    // The first device names band_5 before band_24, yet the 24 address comes out first: the order
    // within a device does not follow the text. Devices keep their own order.
    const std::vector<MistDeviceStats> two{
        MistDeviceStats(json(R"({"radio_stat": {"band_5": {"mac": "000000000002"}, "band_24": {"mac": "000000000001"}}})")),
        MistDeviceStats(json(R"({"radio_stat": {"band_6": {"mac": "000000000003"}}})"))};
    EXPECT_EQ(MistSiteAPs::radioMACs(two),
              (std::vector<MACAddress>{MACAddress(1), MACAddress(2), MACAddress(3)}));
    EXPECT_TRUE(MistSiteAPs::load("s", ReplayMistClient("org", Answers{{"/api/v1/sites/s/stats/devices?type=ap",
                                                                        {json("{}")}}})).empty());
}

TEST_F(MistSiteTest, DerivedWLANsSettingsAndTemplates) {
    const auto wlan = json(R"({"ssid": "corp", "auth": {"psk": "hunter2"}})");
    // The WLAN path has two answers for two calls: an array whose element 5 is passed through
    // although it is no object, then an object, which reads as an empty list.
    const ReplayMistClient client("org", Answers{
        {"/api/v1/sites/s/wlans/derived", {MistJSON(MistJSON::Array{wlan, 5}), json("{}")}},
        {"/api/v1/sites/s/setting/derived", {json(R"({"radius": {"secret": "x"}})")}},
        {"/api/v1/sites/s", {json(R"({"rftemplate_id": "rf", "networktemplate_id": "nt", "template_id": "t",
                                     "template_ids": "no", "sitetemplate_id": null, "name": "x"})")}},
        {"/api/v1/orgs/org/rftemplates/rf", {json("[1]")}}});
    // Unchanged: the settings need the keys; only what is shown is redacted.
    EXPECT_EQ(client.siteWLANs("s"), (std::vector<MistJSON>{wlan, 5}));
    EXPECT_TRUE(client.siteWLANs("s").empty());
    EXPECT_EQ(client.siteSetting("s"), json(R"({"radius": {"secret": "x"}})"));
    // The null sitetemplate_id is dropped, and template_ids is left out even though its value is
    // text.
    EXPECT_EQ(client.siteTemplateIDs("s"), (std::map<std::string, std::string>{
                                               {"networktemplate_id", "nt"}, {"rftemplate_id", "rf"}, {"template_id", "t"}}));
    // The template is returned as it came, here an array, without a check of its shape.
    EXPECT_EQ(client.rfTemplate("rf"), json("[1]"));
}

// The total is inserted as raw JSON, so a case can pass quoted text or 1e30. Access point numbers
// must be single digits from 1 to 9 to complete a twelve-digit address: 1 gives 000000000001 with
// neighbour aa0000000011 at -51.
static MistJSON page(std::string_view total, std::initializer_list<int> aps) {
    std::string results;
    for (const int ap : aps) {
        if (!results.empty()) results += ",";
        results += R"({"mac": "00000000000)" + std::to_string(ap) + R"(", "neighbors": [{"mac": "aa00000000)" +
                   std::to_string(10 + ap) + R"(", "rssi": -)" + std::to_string(50 + ap) + "}]}";
    }
    return json(R"({"total": )" + std::string(total) + R"(, "results": [)" + results + "]}");
}

TEST_F(MistSiteTest, RRMPagingFollowsTheTotalUpToTenPages) {
    // Paging goes on while the total is not reached and the last page brought something new. With
    // a total of 12, pages of five, one and zero new access points take three requests and leave
    // six. A repeated page stops it just as an empty one does. A total that is missing, not
    // numeric or too large for an integer ends it after the first page.
    const struct {
        const char* name;
        std::vector<ReplayMistClient::Result> pages;
        std::size_t requests;
        std::size_t aps;
    } cases[] = {
        {"text total of 12", {page(R"("12")", {1, 2, 3, 4, 5}), page("12", {6}), page("12", {})}, 3, 6},
        {"total reached", {page("2", {1, 2}), page("9", {3})}, 1, 2},
        {"page adds nothing new", {page("12", {1, 2}), page("12", {2, 1}), page("12", {3})}, 2, 2},
        {"total not a number", {page(R"("many")", {1}), page("9", {2})}, 1, 1},
        {"total absent", {json(R"({"results": [{"mac": "000000000001"}]})"), page("9", {2})}, 1, 1},
        {"total beyond the integer range", {page("1e30", {1}), page("9", {2})}, 1, 1},
        {"not an object", {json("[]"), page("9", {1})}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReplayMistClient client("org", Answers{{"/api/v1/sites/s/rrm/neighbors/band/5", c.pages}});
        const auto record = MistRRMNeighbors::load("s", "5", client);
        EXPECT_EQ(record.band, "5");
        EXPECT_EQ(client.requests().size(), c.requests);
        EXPECT_EQ(record.neighbors.size(), c.aps);
        // Page numbers start at 1 and the limit stays the same throughout.
        for (std::size_t i = 0; i < client.requests().size(); ++i)
            EXPECT_EQ(client.requests()[i].query,
                      (std::vector<MistRequest::QueryItem>{{"limit", "1000"}, {"page", std::to_string(i + 1)}}));
    }

    // Every page new and the total never reached: ten pages, no more.
    std::vector<ReplayMistClient::Result> endless;
    // Twelve pages are prepared so that stopping at ten is due to the cap and not to running out
    // of answers. Each page has a new address and the total is 1000, so neither of the other stops
    // applies.
    for (int p = 0; p < 12; ++p) {
        MistJSON::Array results{json(R"({"mac": ")" + MACAddress(0x100 + p).mistText() + R"("})")};
        endless.push_back(MistJSON(MistJSON::Object{{"total", 1000}, {"results", MistJSON(std::move(results))}}));
    }
    const ReplayMistClient client("org", Answers{{"/api/v1/sites/s/rrm/neighbors/band/24", endless}});
    EXPECT_EQ(MistRRMNeighbors::load("s", "24", client).neighbors.size(), 10u);
    EXPECT_EQ(client.requests().size(), 10u);

    // A failure on the second page is thrown, and the access point already read from the first is
    // not returned as a partial result.
    const ReplayMistClient failing("org", Answers{{"/api/v1/sites/s/rrm/neighbors/band/5",
                                                   {page("12", {1}), MistError::network("cut")}}});
    EXPECT_THROW(MistRRMNeighbors::load("s", "5", failing), MistError);
}

TEST_F(MistSiteTest, FirstReportWinsAndNeighboursSortByRSSI) {
    MistRRMNeighbors record{"5", {}};
    // The dashed address is the same access point as the plain 000000000001 in the second call.
    // The second access point has unreadable neighbours but is still recorded, with an empty list;
    // the entries without a readable address are not.
    record.add(json(R"({"results": [{"mac": "00-00-00-00-00-01", "neighbors": [
        {"mac": "aa0000000001"}, {"mac": "aa0000000002", "rssi": -90}, {"mac": "aa0000000003", "rssi": "-40.5"},
        {"mac": "aa0000000004", "rssi": -70}, {"mac": "nope", "rssi": -1}, {"rssi": -2}, 5,
        {"mac": "aa0000000005", "rssi": -70}]},
        {"mac": "0000.0000.0002", "neighbors": "x"}, {"mac": 3}, "y"]})"));
    record.add(json(R"({"results": [{"mac": "000000000001", "neighbors": [{"mac": "bb0000000001", "rssi": 0}]}]})"));
    record.add(json(R"({"results": {"mac": "000000000009"}})"));
    // The later report for access point 1 is ignored, and results given as an object instead of an
    // array add nothing.
    ASSERT_EQ(record.neighbors.size(), 2u);
    using N = MistRRMNeighbors::Neighbor;
    // Strongest first: the text -40.5 is rounded to -41, the two at -70 keep their input order,
    // and the neighbour without a reading goes last. Neighbours without a valid address are
    // dropped, even the one at -1 that would have led the list.
    EXPECT_EQ(record.neighborsOf(MACAddress(1)),
              (std::vector<N>{{MACAddress(0xaa0000000003), -41}, {MACAddress(0xaa0000000004), -70},
                              {MACAddress(0xaa0000000005), -70}, {MACAddress(0xaa0000000002), -90},
                              {MACAddress(0xaa0000000001), std::nullopt}}));
    EXPECT_TRUE(record.neighborsOf(MACAddress(2)).empty());
    // An unknown access point gives the same empty list as a known one without neighbours, so the
    // lookup cannot tell them apart.
    EXPECT_TRUE(record.neighborsOf(MACAddress(7)).empty());
}

TEST_F(MistSiteTest, RedactedCopyBlanksSecretsAndKeepsShape) {
    // A secret word is found anywhere in a member's name and in any case, as in WPA_PassPhrase_v2.
    // Text below such a member is blanked at any depth shown, while numbers, booleans and nulls
    // stay, so mypsk keeps its 5. The word psk as a value, under ssid or type, is not a secret and
    // is kept.
    const struct {
        const char* name;
        const char* in;
        const char* out;
    } cases[] = {
        {"nested psk blanked, psk as a value kept",
         R"({"ssid": "psk", "auth": {"type": "psk", "psk": "hunter2", "keys": ["a", 1]}})",
         R"({"ssid": "psk", "auth": {"type": "psk", "psk": "<redacted>", "keys": ["a", 1]}})"},
        {"capitals and a suffix", R"({"WPA_PassPhrase_v2": "s", "Radius_Secret": {"a": ["x", 2, true, null]}})",
         R"({"WPA_PassPhrase_v2": "<redacted>", "Radius_Secret": {"a": ["<redacted>", 2, true, null]}})"},
        {"credential in a URL", R"({"url": "https://h/p?X-Amz-Credential=abc", "list": ["x-amz-credential"]})",
         R"({"url": "<redacted>", "list": ["x-amz-credential"]})"},
        {"every word", R"([{"api_token": "t", "password": "p", "mypsk": 5, "secretly": false, "passphrase": null}])",
         R"([{"api_token": "<redacted>", "password": "<redacted>", "mypsk": 5, "secretly": false, "passphrase": null}])"},
        {"plain values", R"(["a", 1.5, null, true])", R"(["a", 1.5, null, true])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json(c.in).redacted(), json(c.out));
    }
}

TEST(LocalizedTextTest, TrimsHorizontalSpaceOnly) {
    // A newline is not trimmed and also shields the spaces behind it, so a leading newline
    // followed by a space stays whole. The no-break and ideographic spaces do count as horizontal.
    // A byte that is not valid UTF-8 is kept as it is while the space after it is removed.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a b\t", "a b"}, {"\u00a0x\u3000", "x"}, {"x\n", "x\n"}, {"\n x", "\n x"}, {"   ", ""}, {"\xff ", "\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmedHorizontalSpace(c.in), c.out) << c.in;
}

} // namespace
} // namespace veltrane
