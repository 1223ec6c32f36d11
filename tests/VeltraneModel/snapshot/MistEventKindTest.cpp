/*
 * Checks how MistEventKind words, grades and matches events reported by Mist. event() builds the
 * reported side and seen() the captured side, and by default both stand at time 100. The first
 * tests look at one reported event at a time: title, severity, detail, connect step and band. The
 * last two pair both sides: sameDisconnect decides whether a report and a captured frame are one
 * disconnect, and matchingDisconnect picks the nearest such report from a list.
 */
#include "snapshot/MistEventKind.hpp"

#include <gtest/gtest.h>

#include <clocale>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Severity = TimelineEntry::Severity;

constexpr MACAddress ap1(0x02000000'0a01);
constexpr MACAddress ap2(0x02000000'0b02);

// No BSSID is set, so the AP plays no part in a match unless a case adds one.
MistClientEvent event(std::optional<std::string> type, std::optional<std::int64_t> reason = std::nullopt) {
    MistClientEvent e;
    e.type = std::move(type);
    e.reasonCode = reason;
    e.timestamp = 100;
    return e;
}

// The AP defaults to ap1, which matters only for the cases whose report carries a BSSID.
Event seen(Event::Kind kind, bool fromClient, double time = 100, std::optional<MACAddress> ap = ap1) {
    Event e;
    e.kind = std::move(kind);
    e.fromClient = fromClient;
    e.time = time;
    e.ap = ap;
    return e;
}

TEST(MistEventKindTest, TitlesFromTheTableElseInWords) {
    // A title added to or removed from the table must change this count too.
    EXPECT_EQ(MistEventKind::titles().size(), 42u);
    struct Case {
        std::optional<std::string> type;
        std::string title;
    };
    // A type outside the table loses its MARVIS_EVENT_ prefix, even when repeated, and its
    // underscores become single spaces. Letters after the first are lowered in ASCII only, so
    // "ÉTAT_Ü" keeps its Ü. An empty type gives an empty title, while an absent one gives "Mist
    // event".
    const Case cases[] = {
        {"MARVIS_EVENT_CLIENT_AUTH_FAILURE", "Authorization failure"},
        {"CLIENT_DEAUTHENTICATED", "Client deauthentication"},
        {"MARVIS_EVENT_CLIENT_SOMETHING_NEW", "Client something new"},
        {"__A__B_", "A b"},
        {"MARVIS_EVENT_", ""},
        {"MARVIS_EVENT_MARVIS_EVENT_", ""},
        {"", ""},
        {"_", ""},
        {"ÉTAT_Ü", "État Ü"},
        {std::nullopt, "Mist event"},
        // IP-service types are titled by their step.
        {"MARVIS_EVENT_CLIENT_DHCP_FAILURE", "DHCP failed"},
    };
    for (const auto& c : cases) EXPECT_EQ(MistEventKind::title(event(c.type)), c.title) << c.type.value_or("none");
}

TEST(MistEventKindTest, SeverityTestsTheFailureWordsFirst) {
    struct Case {
        std::optional<std::string> type;
        Severity severity;
    };
    // CLIENT_DEAUTH_FAILED holds both a failure word and a disconnect word, and failure must win.
    // Matching heeds case, so "client_deauth" stays normal. DHCP types take the severity of their
    // step, which is how an ACK becomes a success.
    const Case cases[] = {
        {"CLIENT_DEAUTH_FAILED", Severity::failure},
        {"SA_QUERY_TIMEOUT", Severity::failure},
        {"CLIENT_AUTH_DENIED", Severity::failure},
        {"CLIENT_DEAUTHENTICATED", Severity::notice},
        {"SOME_DISCONNECT", Severity::notice},
        {"CLIENT_ASSOCIATION", Severity::normal},
        {"client_deauth", Severity::normal},
        {std::nullopt, Severity::normal},
        {"MARVIS_EVENT_CLIENT_DHCP_ACK", Severity::success},
        {"MARVIS_EVENT_CLIENT_DHCP_FAILURE", Severity::failure},
    };
    for (const auto& c : cases) EXPECT_EQ(MistEventKind::severity(event(c.type)), c.severity) << c.type.value_or("none");
}

TEST(MistEventKindTest, DetailPartsInTheirOrder) {
    auto e = event("CLIENT_AUTH_ASSOCIATION", 8);
    // Equal to the reason code, so the detail names 8 once; the 23 further down differs and gets
    // its own part.
    e.authorizationReasonCode = 8;
    e.statusCode = 17;
    e.textCodes = {512, 514};
    e.sinceAssociation = 0.25;
    EXPECT_EQ(MistEventKind::detail(e),
              "reason 8 (leaving by disassociation), status 17 (AP cannot handle more stations), the RADIUS server did not "
              "answer (514), logged in 250 ms after the association");

    // A reason or status of 0 is left out like an absent one. The type also changes the wording: a
    // plain association has no "logged in" before its time.
    e.authorizationReasonCode = 23;
    e.reasonCode = 0;
    e.statusCode = 0;
    e.textCodes.clear();
    e.sinceAssociation = 75;
    e.type = "CLIENT_ASSOCIATION";
    EXPECT_EQ(MistEventKind::detail(e), "authorization reason 23 (802.1X authentication failed), 1 min 15 s after the "
                                        "association");

    // With no part to write the result is nullopt, not an empty string.
    EXPECT_EQ(MistEventKind::detail(event("CLIENT_ASSOCIATION")), std::nullopt);
}

TEST(MistEventKindTest, ADecimalCommaLocaleLeavesTheDetailAlone) {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    auto e = event("CLIENT_ASSOCIATION");
    e.sinceAssociation = 1.5;
    const auto detail = MistEventKind::detail(e);
    // Restored before the check, after the detail was made under the German locale, so a failed
    // comparison cannot leave that locale set for later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(detail, "1.5 s after the association");
}

TEST(MistEventKindTest, ConnectStepsAndBands) {
    // A failed association is no connect step, although a failed DHCP step below is one.
    EXPECT_FALSE(MistEventKind::isConnectStep(event("CLIENT_ASSOCIATION_FAILURE")));
    EXPECT_TRUE(MistEventKind::isConnectStep(event("CLIENT_AUTH_ASSOCIATION_11R")));
    EXPECT_TRUE(MistEventKind::isConnectStep(event("CLIENT_AUTHENTICATED")));
    EXPECT_TRUE(MistEventKind::isConnectStep(event("MARVIS_EVENT_CLIENT_DHCP_FAILURE")));
    // The type contains "AUTHENTICATED", so a plain search for that word would wrongly count it.
    EXPECT_FALSE(MistEventKind::isConnectStep(event("CLIENT_DEAUTHENTICATED")));
    EXPECT_FALSE(MistEventKind::isConnectStep(event(std::nullopt)));

    EXPECT_EQ(MistEventKind::band(std::string("24")), Band::ghz24);
    EXPECT_EQ(MistEventKind::band(std::string("2.4")), Band::ghz24);
    EXPECT_EQ(MistEventKind::band(std::string("6")), Band::ghz6);
    // The whole text is compared; "60" does not pass as "6".
    EXPECT_EQ(MistEventKind::band(std::string("60")), std::nullopt);
    EXPECT_EQ(MistEventKind::band(std::nullopt), std::nullopt);
}

TEST(MistEventKindTest, SameDisconnect) {
    const auto apDeauth = seen(Event::Kind::Deauthentication{3, false}, false);
    // No reason code is set here, as when the frame's reason could not be read; such an event
    // matches whatever reason the report gives.
    const auto clientDeauth = seen(Event::Kind::Deauthentication{std::nullopt, false}, true);
    const auto disassoc = seen(Event::Kind::Disassociation{8, false}, true);
    const auto staleDisassoc = seen(Event::Kind::StaleDisconnect{true, 8, false}, false);
    struct Case {
        const char* name;
        MistClientEvent mist;
        // A reference, so the events above must outlive the table.
        const Event& seen;
        double mistTime;
        bool same;
    };
    // Takes its event by value, so the BSSID is set on a copy for that one row.
    auto withBSSID = [](MistClientEvent e, MACAddress bssid) {
        e.bssid = bssid;
        return e;
    };
    // The time compared is mistTime, not the event's own timestamp, which stays 100: 101.1 still
    // matches and 101.2 does not. A reported reason of 0 is compared like another code and fails
    // against 3. CLIENT_DEAUTHENTICATED needs a frame from the client, whereas
    // CLIENT_DEASSOCIATION accepts either sender.
    const Case cases[] = {
        {"AP deauthentication", event("CLIENT_DEAUTHENTICATION", 3), apDeauth, 101.1, true},
        {"1.2 s away", event("CLIENT_DEAUTHENTICATION", 3), apDeauth, 101.2, false},
        {"reason 0", event("CLIENT_DEAUTHENTICATION", 0), apDeauth, 100, false},
        {"another reason", event("CLIENT_DEAUTHENTICATION", 4), apDeauth, 100, false},
        {"the client's deauthentication, reason hidden", event("CLIENT_DEAUTHENTICATED", 3), clientDeauth, 99, true},
        {"sent by the other side", event("CLIENT_DEAUTHENTICATED", 3), apDeauth, 100, false},
        {"a disassociation from either side", event("CLIENT_DEASSOCIATION", 8), disassoc, 100, true},
        {"a stale disassociation", event("CLIENT_DEASSOCIATION", 8), staleDisassoc, 100, true},
        {"a deauthentication type for a disassociation", event("CLIENT_DEAUTHENTICATION", 8), staleDisassoc, 100, false},
        {"another AP", withBSSID(event("CLIENT_DEAUTHENTICATION", 3), ap2), apDeauth, 100, false},
        {"the same AP", withBSSID(event("CLIENT_DEAUTHENTICATION", 3), ap1), apDeauth, 100, true},
        {"another type", event("CLIENT_DISCONNECTED", 3), apDeauth, 100, false},
    };
    for (const auto& c : cases) EXPECT_EQ(MistEventKind::sameDisconnect(c.mist, c.seen, c.mistTime), c.same) << c.name;
    // A logoff is neither a deauthentication nor a disassociation, so it does not match even at
    // the same time and AP.
    EXPECT_FALSE(MistEventKind::sameDisconnect(event("CLIENT_DEAUTHENTICATION", 3),
                                               seen(Event::Kind::EapolLogoff{}, false), 100));
}

TEST(MistEventKindTest, TheNearestMatchEarliestListedFirst) {
    const auto apDeauth = seen(Event::Kind::Deauthentication{3, false}, false, 100);
    // The three reports have equal contents, so the checks below tell them apart by address: the
    // result is the pointer from the list, not a copy.
    const auto before = event("CLIENT_DEAUTHENTICATION", 3);
    const auto after = event("CLIENT_DEAUTHENTICATION", 3);
    const auto far = event("CLIENT_DEAUTHENTICATION", 3);
    const auto other = event("CLIENT_DEASSOCIATION", 3);
    // The report at 100 is nearest but of the wrong type, so it is passed over. 99.7 and 100.3 are
    // equally far from 100, and the one listed first wins.
    const std::vector<TimedMistEvent> list{{&far, 100.9}, {&other, 100}, {&before, 99.7}, {&after, 100.3}};
    EXPECT_EQ(MistEventKind::matchingDisconnect(apDeauth, list), &before);
    // A lone match 0.9 s away is still taken, since it lies within the reach of sameDisconnect.
    const std::vector<TimedMistEvent> farOnly{{&far, 100.9}, {&other, 100}};
    EXPECT_EQ(MistEventKind::matchingDisconnect(apDeauth, farOnly), &far);
    EXPECT_EQ(MistEventKind::matchingDisconnect(apDeauth, std::vector<TimedMistEvent>{{&other, 100}}), nullptr);
}

} // namespace
} // namespace veltrane
