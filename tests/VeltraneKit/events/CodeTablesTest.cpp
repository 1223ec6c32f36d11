/*
 * Checks the lookups that turn 802.11 status, BTM status, AKM and reason numbers into names, and
 * the judgements built on them: whether a status refuses a join, which side decided a disconnect,
 * and what a vendor is known to mean by a reason code. Codes answers for names and refusals,
 * ReasonCode adds a kind and a decider, and ReasonUse narrows a code by vendor, keys, protection
 * and PMF. Most tests walk a table of cases under SCOPED_TRACE, so a failure tells which row it
 * came from. The tests pass nothing to one another and can run in any order.
 */
#include "events/CodeTables.hpp"

#include "host/Error.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

using namespace veltrane;
using Kind = ReasonCode::Kind;

TEST(CodeTables, NamesOfStatusBTMStatusAndAKMCodes) {
    // The lookups run while the table is being built, so the loop below merely compares two
    // optionals, and a missing name is tested like a found one.
    struct Case {
        std::optional<std::string_view> name;
        std::optional<std::string_view> expected;
    };
    // The last two rows ask two tables for the same 76: it has a name as a status and none as an
    // AKM suite, so a code means nothing without its table.
    const std::vector<Case> cases{
        {Codes::statusName(0), "success"},
        {Codes::statusName(17), "AP cannot handle more stations"},
        {Codes::statusName(30), "temporarily rejected, try again (PMF)"},
        {Codes::statusName(53), "invalid PMKID"},
        {Codes::statusName(82), "refused, with a suggested BSS transition"},
        {Codes::statusName(127), "SAE-PK"},
        {Codes::statusName(2), std::nullopt},
        {Codes::btmStatusName(1), "reject (decision of the client)"},
        {Codes::btmStatusName(8), "leaving ESS"},
        {Codes::btmStatusName(9), std::nullopt},
        {Codes::akmName(8), "SAE"},
        {Codes::akmName(13), "FT-802.1X-SHA384"},
        {Codes::akmName(25), "FT-SAE-EXT-KEY"},
        {Codes::akmName(7), std::nullopt},
        {Codes::name(76, Codes::statusCodes), "anti-clogging token required"},
        {Codes::name(76, Codes::akmSuites), std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].name, cases[i].expected);
    }
}

TEST(CodeTables, WhichStatusesRefuse) {
    struct Case {
        std::optional<std::int64_t> status;
        bool refusal, association, openAuthentication, saeAuthentication;
    };
    // The columns differ because a status is judged by the frame that carries it. 30 asks for
    // another try, so it is a refusal in general but not of an association. 76, 126 and 127 go the
    // other way: they are steps of an SAE exchange, and count as refusals in an association or an
    // open-system authentication.
    const std::vector<Case> cases{
        {std::nullopt, false, false, false, false},
        {0, false, false, false, false},
        {1, true, true, true, true},
        {30, true, false, true, true},
        {76, false, true, true, false},
        {126, false, true, true, false},
        {127, false, true, true, false},
        {77, true, true, true, true},
    };
    for (const auto& c : cases) {
        // An absent status is traced as -1, a value that no row uses.
        SCOPED_TRACE(c.status.value_or(-1));
        EXPECT_EQ(Codes::isRefusal(c.status), c.refusal);
        EXPECT_EQ(Codes::isAssociationRefusal(c.status), c.association);
        EXPECT_EQ(Codes::isAuthenticationRefusal(0, c.status), c.openAuthentication);
        // An unknown algorithm is judged like open system (0). The exemption of 76, 126 and 127
        // therefore needs an algorithm known to be 3, SAE.
        EXPECT_EQ(Codes::isAuthenticationRefusal(std::nullopt, c.status), c.openAuthentication);
        EXPECT_EQ(Codes::isAuthenticationRefusal(3, c.status), c.saeAuthentication);
    }
    EXPECT_EQ(Codes::encryptedReason, "reason encrypted (PMF)");
}

TEST(CodeTables, ReasonRowsWithTheirKinds) {
    struct Case {
        std::int64_t code;
        std::string_view name;
        Kind kind;
        // A true here does not name a side by itself: 4 and 15 are true, yet decider() answers
        // std::nullopt for them in the test of deciders below.
        bool decides;
    };
    const std::vector<Case> rows{
        {1, "unspecified", Kind::unspecified, false},
        {2, "previous authentication no longer valid", Kind::authentication, false},
        {3, "leaving by deauthentication", Kind::leaving, true},
        {4, "inactivity", Kind::inactivity, true},
        {5, "AP cannot handle more stations", Kind::policy, true},
        {7, "class 3 frame from a non-associated station", Kind::state, false},
        {12, "disassociated by BSS Transition", Kind::transition, true},
        {15, "4-way handshake timeout", Kind::login, true},
        {23, "802.1X authentication failed", Kind::login, false},
        {34, "too many unacknowledged frames due to poor channel conditions", Kind::channel, true},
        {36, "requested from peer STA as the STA is leaving the BSS", Kind::leaving, false},
        {39, "timeout", Kind::inactivity, false},
        {46, "authorized access limit reached", Kind::policy, false},
        {51, "invalid FTE", Kind::login, true},
        {68, "alternative channel occupied", Kind::channel, false},
        {71, "poor RSSI", Kind::policy, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        const ReasonCode reason(row.code);
        // One side is looked up by its code and the other is spelled out in full, so a row that
        // changes in the table has to be changed here as well.
        EXPECT_EQ(reason, ReasonCode(row.code, row.name, row.kind, row.decides));
        EXPECT_EQ(ReasonCode::nameOf(row.code), row.name);
    }

    // Every code from 1 to 71 has a row, except 40 to 45, 69 and 70.
    for (std::int64_t code = 0; code <= 72; ++code) {
        SCOPED_TRACE(code);
        // 0 and 72 lie just outside the range and count as gaps too, so a table that grows by one
        // code at either end fails here.
        const bool gap = code == 0 || (code >= 40 && code <= 45) || code == 69 || code == 70 || code == 72;
        EXPECT_EQ(ReasonCode::table().contains(code), !gap);
        EXPECT_EQ(ReasonCode::nameOf(code).has_value(), !gap);
    }
    // A code without a row still makes a ReasonCode, with an empty name and no say in who decided,
    // whereas nameOf answers std::nullopt for it.
    const ReasonCode missing(40);
    EXPECT_EQ(missing, ReasonCode(40, "", Kind::unspecified, false));
}

TEST(CodeTables, WhoDecidedADisconnectByItsReasonAlone) {
    struct Case {
        std::int64_t code;
        bool fromClient;
        std::optional<Initiator> decider;
    };
    // The sender matters as much as the code. 3 names whichever side sent it, while 5 names the AP
    // when the AP sent it and nobody when the client did. 40 has no row and names nobody.
    const std::vector<Case> cases{
        {3, true, Initiator::client}, {3, false, Initiator::ap},  {8, true, Initiator::client},
        {5, false, Initiator::ap},    {5, true, std::nullopt},    {4, true, std::nullopt},
        {4, false, std::nullopt},     {36, true, std::nullopt},   {10, false, std::nullopt},
        {15, false, std::nullopt},    {40, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << (c.fromClient ? " from the client" : " from the AP"));
        EXPECT_EQ(ReasonCode(c.code).decider(c.fromClient), c.decider);
    }
}

TEST(CodeTables, KindPhrasesAndStoredTexts) {
    EXPECT_EQ(phrase(Kind::login), "a failed login or key handshake");
    EXPECT_EQ(phrase(Kind::state), "no authentication or association");
    // The hex escape ends at the s because s is no hex digit; a letter from a to f in that place
    // would be taken into the escape.
    EXPECT_EQ(phrase(Kind::policy), "the AP\xE2\x80\x99s policy or capacity");
    // Going through allKinds checks that the stored text of each listed kind reads back as the
    // same kind; two kinds sharing one text would fail here.
    for (const auto kind : ReasonCode::allKinds) {
        SCOPED_TRACE(std::string(rawValue(kind)));
        EXPECT_EQ(nlohmann::json(kind).get<Kind>(), kind);
    }
    EXPECT_EQ(nlohmann::json(Kind::inactivity), "inactivity");
    EXPECT_EQ(nlohmann::json(Initiator::client), "client");
    EXPECT_EQ(nlohmann::json(APVendor::ubiquiti), "ubiquiti");
    EXPECT_EQ(nlohmann::json("ap").get<Initiator>(), Initiator::ap);
    EXPECT_EQ(nlohmann::json("mist").get<APVendor>(), APVendor::mist);
    // Reading is strict about case and takes the stored text, not the displayed one: "ap" is read
    // and "AP" throws, and "unifi" throws although ubiquiti is displayed as "UniFi". A number
    // throws the same error as an unknown text.
    EXPECT_THROW((void)nlohmann::json("Leaving").get<Kind>(), JSONDecodingError);
    EXPECT_THROW((void)nlohmann::json("AP").get<Initiator>(), JSONDecodingError);
    EXPECT_THROW((void)nlohmann::json("unifi").get<APVendor>(), JSONDecodingError);
    EXPECT_THROW((void)nlohmann::json(1).get<APVendor>(), JSONDecodingError);
    EXPECT_EQ(displayName(APVendor::mist), "Mist");
    EXPECT_EQ(displayName(APVendor::ubiquiti), "UniFi");
}

TEST(CodeTables, VendorsFromOUIs) {
    // 0x0050F2 is in both lists, so it is 0x00156D that settles the vendor here, and an OUI that
    // names none does not stop the search.
    EXPECT_EQ(apVendorFromOUIs({0x0050F2, 0x00156D}), APVendor::ubiquiti);
    EXPECT_EQ(apVendorFromOUIs({0x0050F2, 0x5C5B35}), std::nullopt);
    EXPECT_EQ(apVendorFromOUIs({}), std::nullopt);
}

TEST(CodeTables, KnownVendorUsesOfReasonCodes) {
    struct Case {
        std::string_view what;
        std::optional<APVendor> vendor;
        std::optional<std::int64_t> code;
        bool keyed, isProtected;
        // Absent means that PMF is unknown, which is not the same as false: an unprotected 2 from
        // mist is recognized with false and not with std::nullopt.
        std::optional<bool> pmf;
        // An absent initiator stands for a lookup that finds nothing; the situation of such a row
        // is not compared.
        std::optional<Initiator> initiator;
        std::string_view situation;
    };
    const std::vector<Case> cases{
        {"protected reconnect", APVendor::mist, 2, true, true, true, Initiator::ap,
         "the portal\xE2\x80\x99s Reconnect, and the AP giving up on a RADIUS server in a reauthentication"},
        {"unprotected reconnect without PMF", APVendor::mist, 2, true, false, false, Initiator::ap,
         "the portal\xE2\x80\x99s Reconnect on a WLAN without PMF"},
        {"unprotected reconnect, PMF unknown", APVendor::mist, 2, true, false, std::nullopt, std::nullopt, ""},
        {"unprotected reconnect with PMF", APVendor::mist, 2, true, false, true, std::nullopt, ""},
        {"logoff, Wi-Fi off", APVendor::mist, 23, true, false, std::nullopt, Initiator::client,
         "the AP ending the 802.1X session after the client\xE2\x80\x99s EAPOL-Logoff, its Wi-Fi off"},
        {"logoff, keys kept", APVendor::mist, 23, true, true, std::nullopt, Initiator::client,
         "the AP ending the 802.1X session after the client\xE2\x80\x99s EAPOL-Logoff, a reconnect with the keys kept"},
        {"not keyed", APVendor::mist, 23, false, false, std::nullopt, std::nullopt, ""},
        {"kick", APVendor::ubiquiti, 1, true, false, std::nullopt, Initiator::ap,
         "the controller\xE2\x80\x99s Reconnect (kick)"},
        {"another vendor's code", APVendor::ubiquiti, 2, true, true, std::nullopt, std::nullopt, ""},
        {"no vendor", std::nullopt, 1, true, false, std::nullopt, std::nullopt, ""},
        {"no code", APVendor::mist, std::nullopt, true, false, false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        const auto use = ReasonUse::lookup(c.vendor, c.code, c.keyed, c.isProtected, c.pmf);
        // This has to be an ASSERT: a use found against expectation would otherwise go on to
        // dereference an empty initiator below.
        ASSERT_EQ(use.has_value(), c.initiator.has_value());
        if (!use) continue;
        EXPECT_EQ(use->initiator, *c.initiator);
        EXPECT_EQ(use->situation, c.situation);
    }
    // The loop above does not compare the source, so one recognized use is looked up again for it,
    // and then code 36, which has no row there.
    const auto reconnect = ReasonUse::lookup(APVendor::mist, 2, true, false, false);
    ASSERT_TRUE(reconnect);
    EXPECT_EQ(reconnect->source, "mist-events.md#a-reconnect-from-the-portal");
    const auto disconnect = ReasonUse::lookup(APVendor::mist, 36, true, false, std::nullopt);
    ASSERT_TRUE(disconnect);
    EXPECT_EQ(disconnect->source, "mist-events.md#wi-fi-off-forget-this-network-and-a-mac-on-eduroam");
}
