/*
 * Checks how loosely typed answers about clients and about the token's own account become records.
 * Members of the wrong type are treated as absent instead of failing the whole answer, and
 * alternative members are tried in a fixed order. The account's privileges are then narrowed to
 * one organisation, which yields a role, a list of sites and two permissions.
 */
#include "mist/MistClientSearch.hpp"
#include "mist/MistSelf.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

static MistJSON json(std::string_view text) { return *MistJSON::decode(text); }

TEST(MistClientSearchTest, LatestOrListAndLenientMembers) {
    const struct {
        const char* element;
        std::optional<std::string> hostname;
        std::optional<std::string> ip;
    } cases[] = {
        {R"({"hostname": ["old", "new"], "last_hostname": "latest"})", "latest", std::nullopt},
        {R"({"hostname": ["old", "new"]})", "new", std::nullopt},
        {R"({"hostname": ["old", "new"], "last_hostname": null})", "new", std::nullopt},
        {R"({"hostname": "one", "last_hostname": 5})", "one", std::nullopt},
        {R"({"ip": ["10.0.0.2", 5]})", std::nullopt, "10.0.0.2"},
        {R"({"ip": []})", std::nullopt, std::nullopt},
        {R"({"ip": "10.0.0.3", "last_ip": ""})", std::nullopt, ""},
        {R"({"ip": "10.0.0.3"})", std::nullopt, "10.0.0.3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element);
        const MistClientSummary summary(json(c.element));
        EXPECT_EQ(summary.hostname, c.hostname);
        EXPECT_EQ(summary.ip, c.ip);
    }

    const MistClientSummary full(json(R"({"mac": "0c1a2b3c4d5e", "username": ["u1"], "last_username": "u2",
        "ssid": ["corp"], "last_ap": "5c5b35000001", "ap": "5c5b35000002", "band": "5", "protocol": "ax",
        "random_mac": 1, "site_id": "S", "mfg": "Apple", "manufacture": "Other", "timestamp": "1718000000"})"));
    // Where two members compete, last_username, last_ap and mfg win over username, ap and
    // manufacture. The number 1 reads as true and the time is accepted as a string.
    EXPECT_EQ(full.mac, MACAddress(0x0c1a2b3c4d5e));
    EXPECT_EQ(full.username, "u2");
    EXPECT_EQ(full.ssid, "corp");
    EXPECT_EQ(full.ap, MACAddress(0x5c5b35000001));
    EXPECT_EQ(full.band, "5");
    EXPECT_EQ(full.protocol, "ax");
    EXPECT_EQ(full.randomMAC, true);
    EXPECT_EQ(full.siteID, "S");
    EXPECT_EQ(full.manufacturer, "Apple");
    EXPECT_EQ(full.timestamp, 1718000000);
    // Unlike hostname and ip, the AP has no fallback: ap alone leaves the field empty.
    EXPECT_EQ(MistClientSummary(json(R"({"ap": "5c5b35000001", "random_mac": "yes"})")).ap, std::nullopt);
    EXPECT_EQ(MistClientSummary(json(R"({"random_mac": "yes"})")).randomMAC, std::nullopt);
}

TEST(MistClientSearchTest, SummaryOfAnAddressAloneAndWholeAnswers) {
    const MistClientSummary byMAC(MACAddress(0x0c1a2b3c4d5e));
    // The raw JSON is made up from the address, so this summary equals one read from an answer
    // that holds nothing else.
    EXPECT_EQ(byMAC.raw, json(R"({"mac": "0c1a2b3c4d5e"})"));
    EXPECT_EQ(byMAC.mac, MACAddress(0x0c1a2b3c4d5e));
    EXPECT_EQ(byMAC, MistClientSummary(json(R"({"mac": "0c1a2b3c4d5e"})")));

    const MistClientSearch search(json(R"({"results": [{}, {"mac": "x"}], "total": 2, "next": "/p2"})"));
    ASSERT_EQ(search.results.size(), 2u);
    EXPECT_EQ(search.results[0], MistClientSummary(json("{}")));
    // An unreadable address empties that field only; the element keeps its place in the results.
    EXPECT_EQ(search.results[1].mac, std::nullopt);
    EXPECT_EQ(search.total, 2);
    EXPECT_EQ(search.next, "/p2");
    EXPECT_TRUE(MistClientSearch(json(R"({"results": {"a": 1}})")).results.empty());
    EXPECT_TRUE(MistClientSearch(json("[]")).results.empty());
}

TEST(MistSelfTest, Name) {
    // A string in name wins, even an empty one. Otherwise the first and last names are joined by a
    // space, so two empty ones give a single space, while one of them alone counts only if it is
    // not empty.
    const struct {
        const char* answer;
        std::optional<std::string> name;
    } cases[] = {
        {R"({"first_name": "First", "last_name": "Last", "name": 5})", "First Last"},
        {R"({"name": "F. L.", "first_name": "First"})", "F. L."},
        {R"({"name": ""})", ""},
        {R"({"first_name": "First"})", "First"},
        {R"({"last_name": "Last", "first_name": 3})", "Last"},
        {R"({"first_name": "", "last_name": ""})", " "},
        {R"({"first_name": ""})", std::nullopt},
        {R"({"email": "a@b"})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MistSelf(json(c.answer)).name, c.name) << c.answer;
    const MistSelf self(json(R"({"email": "a@b", "privileges": [{"scope": "org", "role": "admin", "org_id": "O",
        "name": "Org"}, 7]})"));
    EXPECT_EQ(self.email, "a@b");
    ASSERT_EQ(self.privileges.size(), 2u);
    EXPECT_EQ(self.privileges[0].scope, "org");
    EXPECT_EQ(self.privileges[0].role, "admin");
    EXPECT_EQ(self.privileges[0].orgID, "O");
    EXPECT_EQ(self.privileges[0].name, "Org");
    // The 7 is no object but still takes a place, as a privilege with nothing set.
    EXPECT_EQ(self.privileges[1], MistSelf::Privilege());
}

TEST(MistSelfTest, AccessToAnOrganisation) {
    // The first role for the organisation decides, so observer followed by admin gives no apPcap.
    // An org privilege needs a matching org_id, whereas a site privilege without one is accepted
    // and only a different one rules it out. A site without site_id is ignored, and a repeated
    // site is listed twice.
    const struct {
        const char* privileges;
        std::optional<std::string> orgRole;
        std::vector<std::string> siteIDs;
        bool clientData, apPcap;
    } cases[] = {
        {R"([{"scope": "org", "role": "observer", "org_id": "O"}, {"scope": "org", "role": "admin", "org_id": "O"}])",
         "observer", {}, true, false},
        {R"([{"scope": "site", "role": "helpdesk", "site_id": "S1"},
             {"scope": "site", "role": "write", "org_id": "P", "site_id": "S2"}])",
         std::nullopt, {"S1"}, true, true},
        {R"([{"scope": "org", "role": "admin"}])", std::nullopt, {}, false, false},
        {R"([{"scope": "org", "role": "admin", "org_id": "P"}, {"scope": "org", "role": "write", "org_id": "O"}])", "write",
         {}, true, true},
        {R"([])", std::nullopt, {}, false, false},
        {R"([{"scope": "site", "org_id": "O"}])", std::nullopt, {}, false, false},
        {R"([{"scope": "site", "org_id": "O", "site_id": "S3", "role": "Admin"}, {"scope": "site", "site_id": "S3"}])",
         std::nullopt, {"S3", "S3"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.privileges);
        const MistAccess access(MistSelf(json(std::string(R"({"privileges": )") + c.privileges + "}")), "O");
        EXPECT_EQ(access.orgRole, c.orgRole);
        EXPECT_EQ(access.siteIDs, c.siteIDs);
        // In these cases client data goes with having any role or site at all, while apPcap
        // depends on the exact role text: helpdesk and write grant it, but Admin with a capital
        // does not.
        EXPECT_EQ(access.clientData, c.clientData);
        EXPECT_EQ(access.apPcap, c.apPcap);
    }
}

} // namespace
} // namespace veltrane
