/*
 * Checks the functions that turn client events into the view's lists of disconnects, IP services
 * and authentication failures, then the averages over a time window, the readout texts and the
 * JSON form. Events are written as JSON and pass through MistClientEvent, so the field names are
 * tested along with the rules. The collectors need no view object: they take events and return
 * plain lists, which are compared in order.
 */
#include "mist/MistView.hpp"

#include "host/Error.hpp"
#include "mist/MistClientEvent.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace veltrane {
namespace {

using Kind = MistView::IPService::Kind;

// Valid JSON is a precondition, as the decoded value is dereferenced unchecked.
static MistClientEvent event(std::string_view text) { return MistClientEvent(*MistJSON::decode(text)); }

TEST(MistViewTest, Disconnects) {
    const std::vector<MistClientEvent> events{
        event(R"({"type": "CLIENT_DEAUTHENTICATED", "timestamp": 30, "reason_code": 0, "bssid": "5c5b35000011"})"),
        event(R"({"type": "CLIENT_DEASSOCIATION", "timestamp": 10, "reason_code": 8})"),
        event(R"({"type": "DEAUTH_DEASSOC", "timestamp": 20, "reason_code": 3})"),
        event(R"({"type": "CLIENT_ASSOCIATION", "timestamp": 15})"),
        event(R"({"type": "CLIENT_DEAUTHENTICATED"})"),
        event(R"({"timestamp": 40, "reason_code": 3})"),
    };
    // The list keeps the order of the events, 30, 10, 20, and is not sorted by time. A reason code
    // of 0 counts as no reason. The association, the event without a timestamp and the one without
    // a type are left out.
    const std::vector<MistView::Disconnect> expected{
        {30, false, std::nullopt, MACAddress(0x5c5b35000011)},
        {10, true, 8, std::nullopt},
        {20, false, 3, std::nullopt},
    };
    EXPECT_EQ(MistView::collectDisconnects(events), expected);
}

TEST(MistViewTest, IPServicesByTheTable) {
    struct Case {
        const char* event;
        std::optional<MistView::IPService> entry;
        std::string_view status;
    };
    const auto entry = [](Kind kind, double time, bool failed, std::optional<double> latency, std::string type) {
        return MistView::IPService{kind, time, failed, latency, std::nullopt, std::move(type)};
    };
    // Latencies end up in seconds: the DHCP value is taken as it is, 0.012, while ARP and DNS
    // values are divided by 1000, so 4 becomes 0.004 and 30 becomes 0.03. A latency of 0 counts as
    // absent, and the failed DHCP event drops its 0.5. The type is matched with its case, and an
    // event without a timestamp gives no entry.
    const std::vector<Case> cases{
        {R"({"type": "MARVIS_EVENT_CLIENT_DHCP_ACK", "timestamp": 5, "dhcp_latency": 0.012})",
         entry(Kind::dhcp, 5, false, 0.012, "MARVIS_EVENT_CLIENT_DHCP_ACK"), "ok"},
        {R"({"type": "MARVIS_EVENT_CLIENT_DHCP_ACK", "timestamp": 5, "dhcp_latency": 0})",
         entry(Kind::dhcp, 5, false, std::nullopt, "MARVIS_EVENT_CLIENT_DHCP_ACK"), "ok"},
        {R"({"type": "MARVIS_EVENT_CLIENT_DHCP_NAK", "timestamp": 5, "dhcp_latency": 0.5})",
         entry(Kind::dhcp, 5, true, std::nullopt, "MARVIS_EVENT_CLIENT_DHCP_NAK"), "failed"},
        {R"({"type": "MARVIS_HEALTH_EVENT_BAD_IP_ASSIGNMENT_PATTERN", "timestamp": 5})",
         entry(Kind::address, 5, true, std::nullopt, "MARVIS_HEALTH_EVENT_BAD_IP_ASSIGNMENT_PATTERN"), "bad"},
        {R"({"type": "MARVIS_EVENT_INVALID_CLIENT_IP", "timestamp": 5})",
         entry(Kind::address, 5, true, std::nullopt, "MARVIS_EVENT_INVALID_CLIENT_IP"), "invalid"},
        {R"({"type": "MARVIS_EVENT_CLIENT_STATIC_DNS_BLOCKED", "timestamp": 5})",
         entry(Kind::dns, 5, true, std::nullopt, "MARVIS_EVENT_CLIENT_STATIC_DNS_BLOCKED"), "blocked"},
        {R"({"type": "CLIENT_GW_ARP_OK", "timestamp": 5, "arp_latency": 4})",
         entry(Kind::arp, 5, false, 0.004, "CLIENT_GW_ARP_OK"), "ok"},
        {R"({"type": "CLIENT_DNS_OK", "timestamp": 5, "dns_latency": 30, "dhcp_latency": 1})",
         entry(Kind::dns, 5, false, 0.03, "CLIENT_DNS_OK"), "ok"},
        {R"({"type": "client_dns_ok", "timestamp": 5})", std::nullopt, ""},
        {R"({"type": "CLIENT_DNS_OK"})", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto found = MistView::ipService(event(c.event));
        EXPECT_EQ(found, c.entry) << c.event;
        if (found) { EXPECT_EQ(found->status(), c.status) << c.event; }
    }
    // Pins the size of the type table, so adding or removing a type has to be repeated here.
    EXPECT_EQ(MistView::ipServiceTypes().size(), 13u);

    // Unlike the disconnects, these are sorted by time, so 3 comes before 9. The time since
    // association is divided by 1000, from 2000 to 2.
    const auto sorted = MistView::collectIPServices(std::vector<MistClientEvent>{
        event(R"({"type": "CLIENT_DNS_OK", "timestamp": 9, "time_since_assoc": 2000})"),
        event(R"({"type": "CLIENT_IP_ASSIGNED", "timestamp": 3})")});
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0].type, "CLIENT_IP_ASSIGNED");
    EXPECT_EQ(sorted[1].sinceAssociation, 2);
    EXPECT_EQ(MistView::IPService::label(Kind::arp), "gateway ARP");
}

TEST(MistViewTest, AuthenticationFailures) {
    const std::vector<MistClientEvent> events{
        event(R"({"type": "CLIENT_AUTH_FAILURE", "timestamp": 30, "text_codes": [768, 514], "time_since_assoc": 90000})"),
        event(R"({"type": "CLIENT_AUTH_FAILURE", "timestamp": 10, "text_codes": [514]})"),
        event(R"({"type": "CLIENT_AUTH_FAILURE", "timestamp": 20, "text_codes": [512]})"),
        event(R"({"type": "CLIENT_AUTH_FAILURE", "timestamp": 40, "text_codes": [768], "time_since_assoc": 60000})"),
        event(R"({"type": "CLIENT_AUTH_FAILURE", "timestamp": 50, "text_codes": [768], "time_since_assoc": 61000})"),
        event(R"({"type": "CLIENT_AUTH_FAILURE", "text_codes": [514]})"),
    };
    // Code 514 makes a timeout, also next to another code, and the times come out ascending
    // although 30 was given first. The unstamped event is skipped.
    EXPECT_EQ(MistView::collectRadiusTimeouts(events), (std::vector<double>{10, 30}));
    EXPECT_EQ(MistView::collectRadiusRejects(events), (std::vector<double>{20}));
    // Code 768 counts here once the time since association is above 60000: 60000 itself is out and
    // 61000 is in. The event at 30 has 768 and 90000 but also 514, so it is listed as a timeout
    // alone.
    EXPECT_EQ(MistView::collectReauthFailures(events), (std::vector<double>{50}));
}

TEST(MistViewTest, SentAgainFractionOverAWindow) {
    const std::vector<MistView::SentAgain> counted{{0, 10, 0.25, 400}};
    // The ratio 0.25 is relative to what was sent the first time, so as a share of everything sent
    // it is 0.25 / 1.25 = 0.2. The second argument is a minimum count.
    EXPECT_DOUBLE_EQ(*MistView::sentAgainFraction(counted, 0, 5, 20), 0.2);
    EXPECT_DOUBLE_EQ(*MistView::sentAgainFraction(counted, 250, 5, 20), 0.2);
    // The interval's count is 400, yet a minimum of 300 is not met, because just half of the
    // interval, 5 to 10, lies in the window.
    EXPECT_EQ(MistView::sentAgainFraction(counted, 300, 5, 20), std::nullopt);
    // The interval ends where the window begins, so nothing overlaps and there is no answer.
    EXPECT_EQ(MistView::sentAgainFraction(counted, 0, 10, 20), std::nullopt);
    const std::vector<MistView::SentAgain> mixed{{0, 10, 0.25, std::nullopt}, {10, 20, 0.5, 100}};
    // One interval has no count, so the ratios are weighted by overlap length, 5 and 10, and the
    // minimum of 10000 does not apply. The result is 6.25 / 15.
    EXPECT_DOUBLE_EQ(*MistView::sentAgainFraction(mixed, 10000, 5, 20), (0.25 * 5 + 0.5 * 10) / 15);
    EXPECT_DOUBLE_EQ(MistView::SentAgain({0, 1, 0.25, std::nullopt}).share(), 0.2);
}

TEST(MistViewTest, RadioLoadOverAWindow) {
    const MistRadioShares shares{10, 20, 5};
    const std::vector<MistView::RadioMinute> minutes{
        {0, 60, 36, {40, shares}}, {60, 120, 36, {80, MistRadioShares{30, 10, 0}}}, {0, 120, 40, {99, std::nullopt}}};
    // The window covers 30 of the first minute and 10 of the second, so the load is (40 * 30 + 80
    // * 10) / 40 = 50 and tx is (10 * 30 + 30 * 10) / 40 = 15. The entry on channel 40 overlaps
    // too but is not counted.
    const auto load = MistView::radioLoad(minutes, 36, 30, 70);
    ASSERT_TRUE(load);
    EXPECT_DOUBLE_EQ(load->all, 50);
    ASSERT_TRUE(load->shares);
    EXPECT_DOUBLE_EQ(load->shares->tx, 15);
    EXPECT_EQ(MistView::radioLoad(minutes, std::nullopt, 30, 70), std::nullopt);
    EXPECT_EQ(MistView::radioLoad(minutes, 44, 30, 70), std::nullopt);
    // A single overlapping minute without shares removes the shares of the whole window, since an
    // average over the rest would not match the total.
    auto partial = minutes;
    partial[1].load.shares.reset();
    EXPECT_EQ(MistView::radioLoad(partial, 36, 30, 70)->shares, std::nullopt);
}

TEST(MistViewTest, Texts) {
    EXPECT_EQ((MistView::RadioLoad{62, MistRadioShares{10, 20, 5}}.text()),
              "the AP\u2019s radio 62% busy: the AP 10%, its clients 20%, others 5%");
    EXPECT_EQ((MistView::RadioLoad{62, std::nullopt}.text()), "the AP\u2019s radio 62% busy");
    // A load that is not a number is shown as a dash.
    EXPECT_EQ((MistView::RadioLoad{NAN, std::nullopt}.text()), "the AP\u2019s radio \u2013 busy");
    // The unit is chosen before rounding, so 0.9996 stays in milliseconds and reads "1000 ms".
    // Halves go to the even digit: 12.5 gives 12 and 2.25 gives 2.2.
    for (const auto& [seconds, text] : std::vector<std::pair<double, std::string>>{
             {0.0004, "0 ms"}, {0.9996, "1000 ms"}, {1, "1.0 s"}, {2.25, "2.2 s"}, {0.0125, "12 ms"}})
        EXPECT_EQ(latencyText(seconds), text) << seconds;
}

TEST(MistViewTest, JSONLeavesAbsentOutAndRequiresTheRest) {
    MistView view;
    view.clientSNR = 30;
    view.sentAgain = {{0, 10, 0.25, 400}};
    view.bssids = {MACAddress(0x5c5b35000011)};
    view.ipServices = {{Kind::dns, 5, true, std::nullopt, 3, "MARVIS_DNS_FAILURE"}};
    view.clientLimit = MistClientLimit{MistWLANSettings::Limit{5000, std::nullopt}, true, false};
    const nlohmann::json j = view;
    // An optional without a value leaves no key behind, not even a null.
    EXPECT_FALSE(j.contains("clientRSSI"));
    EXPECT_EQ(j["ipServices"][0]["kind"], "dns");
    EXPECT_EQ(j.get<MistView>(), view);
    auto missing = j;
    // The list of event types is empty in this view and still written, so its absence is an error
    // and is not read as an empty list.
    missing.erase("eventTypes");
    EXPECT_THROW(missing.get<MistView>(), JSONDecodingError);
    auto unknown = j;
    // An unknown kind is refused, not mapped to one of the known kinds.
    unknown["ipServices"][0]["kind"] = "ntp";
    EXPECT_THROW(unknown.get<MistView>(), JSONDecodingError);

    const MistView::RadioLoad load{62, MistRadioShares{10, 20, 5}};
    const nlohmann::json l = load;
    // Comparing parsed values pins the key names and the nesting without depending on the order of
    // keys.
    EXPECT_EQ(l, nlohmann::json::parse(R"({"all": 62.0, "shares": {"tx": 10.0, "rxInBSS": 20.0, "others": 5.0}})"));
    EXPECT_EQ(l.get<MistView::RadioLoad>(), load);
}

} // namespace
} // namespace veltrane
