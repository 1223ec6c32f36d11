/*
 * Pins down the exact wording that events are shown with. Tables of cases go to expectTexts, which
 * turns each event kind into its title, detail and story through EventWords, and into two log
 * lines through line and explainedLine. EventWords also gets a table of AP names, so a named
 * address shows its name there, while the log lines are made from the kind alone. The last two
 * tests check the lookups underneath: EAP type names, and AP labels found by radio or by address
 * tail. The texts are compared literally, so a change of wording has to be made here too.
 */
#include "events/EventWords.hpp"

#include "events/APNames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace veltrane;
using Kind = Event::Kind;

namespace {

// The parsed value is taken without a check, so the text has to be a well-formed address, as the
// literals in these tests are.
MACAddress address(std::string_view text) { return *MACAddress::parse(text); }

// This address is not the one entered in names(), which ends in 50, but it has the same radio key
// and so gets the name "Hall". The other address matches no entry and is shown bare.
const MACAddress hall = address("02:11:22:33:44:51");
const MACAddress unnamed = address("0a:00:00:00:00:07");

// "Hall" names the radio of 02:11:22:33:44:5x.
APNames names() {
    APNames n;
    n.byRadio[APNames::radioKey(address("02:11:22:33:44:50"))] = "Hall";
    return n;
}

// Values that are not given stay empty, and the tests use this to check that an empty value leaves
// no trace in the texts.
OperatingMode mode(OperatingMode::Source source, std::optional<std::int64_t> streams, std::optional<std::int64_t> width,
                   std::optional<OperatingMode::SMPowerSave> smPowerSave = std::nullopt) {
    OperatingMode m;
    m.source = source;
    m.rxStreams = streams;
    m.width = width;
    m.smPowerSave = smPowerSave;
    return m;
}

// The cases fill these members by position. The five texts have the same type, so two of them in
// the wrong order still compile and show up only as a failed comparison.
struct Case {
    std::string name;
    Kind kind;
    // The first three come from EventWords, line is the compact form with key=value fields, and
    // explained is that line with a meaning added where there is one to add.
    std::string title, detail, story, line, explained;
};

// Checks the texts of each case against one shared set of names. SCOPED_TRACE adds the case's name
// to a failure, and since the checks are EXPECTs, one wrong text does not hide the others.
void expectTexts(const std::vector<Case>& cases) {
    const auto apNames = names();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EventWords(c.kind, apNames), EventWords(c.title, c.detail, c.story));
        // Neither call receives the names, so log lines show a bare address even for an AP that
        // has one: target=02:11:22:33:44:51, without "Hall".
        EXPECT_EQ(line(c.kind), c.line);
        EXPECT_EQ(explainedLine(c.kind), c.explained);
    }
}

} // namespace

// A value that is missing drops out together with its label and comma, so Authentication{} gives
// an empty detail and the bare word "authentication". Code 99 has no name and appears as a number
// alone.
TEST(EventWords, ConnectionKinds) {
    // The detail names status 0 as success, but explainedLine adds a meaning just for a refusal
    // such as 17 or 77. The PMKID is called PMKR1Name only where both conditions hold, a
    // reassociation and an FT key type: AKM 4 in a plain association, or AKM 8 in a reassociation,
    // reads as PMK caching or OKC.
    expectTexts({
        {"open system authentication", Kind::Authentication{0, 1, 0}, "Authentication",
         "Open System, seq 1, status 0 (success)", "Authentication", "authentication algorithm=0 seq=1 status=0",
         "authentication algorithm=0 seq=1 status=0"},
        {"SAE refused", Kind::Authentication{3, 1, 77}, "Authentication",
         "SAE, seq 1, status 77 (SAE group not supported)", "Authentication",
         "authentication algorithm=3 seq=1 status=77", "authentication algorithm=3 seq=1 status=77 (SAE group not supported)"},
        {"algorithm without a name", Kind::Authentication{9, std::nullopt, 99}, "Authentication", "algorithm 9, status 99",
         "Authentication", "authentication algorithm=9 status=99", "authentication algorithm=9 status=99"},
        {"authentication without fields", Kind::Authentication{}, "Authentication", "", "Authentication",
         "authentication", "authentication"},
        {"FT reassociation with a PMKID", Kind::AssociationRequest{true, 4, true}, "Reassociation request",
         "AKM 4 (FT-PSK), PMKID: PMKR1Name of 802.11r", "Reassociation request", "reassociation-request akm=4 pmkid=yes",
         "reassociation-request akm=4 pmkid=yes"},
        {"association with a PMKID", Kind::AssociationRequest{false, 4, true}, "Association request",
         "AKM 4 (FT-PSK), PMKID: PMK caching or OKC", "Association request", "association-request akm=4 pmkid=yes",
         "association-request akm=4 pmkid=yes"},
        {"SAE reassociation with a PMKID", Kind::AssociationRequest{true, 8, true}, "Reassociation request",
         "AKM 8 (SAE), PMKID: PMK caching or OKC", "Reassociation request", "reassociation-request akm=8 pmkid=yes",
         "reassociation-request akm=8 pmkid=yes"},
        {"unnamed AKM, no PMKID", Kind::AssociationRequest{false, 7, false}, "Association request", "AKM 7",
         "Association request", "association-request akm=7", "association-request akm=7"},
        {"open association", Kind::AssociationRequest{}, "Association request", "", "Association request",
         "association-request", "association-request"},
        {"accepted association", Kind::AssociationResponse{false, 0, 5}, "Association response",
         "status 0 (success), AID 5", "Association response", "association-response status=0 aid=5",
         "association-response status=0 aid=5"},
        {"refused reassociation", Kind::AssociationResponse{true, 17, std::nullopt}, "Reassociation response",
         "status 17 (AP cannot handle more stations)", "Reassociation response", "reassociation-response status=17",
         "reassociation-response status=17 (AP cannot handle more stations)"},
        {"status without a name", Kind::AssociationResponse{false, 99, 1}, "Association response", "status 99, AID 1",
         "Association response", "association-response status=99 aid=1", "association-response status=99 aid=1"},
    });
}

// An empty reason counts as encrypted unless the event says that it was absent, so
// Deauthentication{std::nullopt} gives reason=encrypted. Reason 40 has no name and stays a bare
// number in the three places where it appears.
TEST(EventWords, Disconnects) {
    // The first value of StaleDisconnect chooses the wording: true is a disassociation, false a
    // deauthentication. Title and detail stay those of the ordinary disconnect. What marks it as
    // stale is the story, the word "stale" at the end of the line, and the clause about the BSS in
    // the explained line.
    expectTexts({
        {"deauthentication", Kind::Deauthentication{3}, "Deauthentication", "reason 3 (leaving by deauthentication)",
         "Deauthentication", "deauthentication reason=3", "deauthentication reason=3 (leaving by deauthentication)"},
        {"hidden reason", Kind::Deauthentication{std::nullopt}, "Deauthentication",
         "reason encrypted (PMF), only in Mist", "Deauthentication", "deauthentication reason=encrypted",
         "deauthentication reason=encrypted"},
        {"reason without a row", Kind::Deauthentication{40}, "Deauthentication", "reason 40", "Deauthentication",
         "deauthentication reason=40", "deauthentication reason=40"},
        {"disassociation", Kind::Disassociation{8}, "Disassociation", "reason 8 (leaving by disassociation)",
         "Disassociation", "disassociation reason=8", "disassociation reason=8 (leaving by disassociation)"},
        {"disassociation, hidden reason", Kind::Disassociation{std::nullopt}, "Disassociation",
         "reason encrypted (PMF), only in Mist", "Disassociation", "disassociation reason=encrypted",
         "disassociation reason=encrypted"},
        {"stale disassociation", Kind::StaleDisconnect{true, 8}, "Disassociation", "reason 8 (leaving by disassociation)",
         "Disassociated on a BSS it had left", "disassociation reason=8 stale",
         "disassociation reason=8 (leaving by disassociation), on a BSS the client had left"},
        {"stale deauthentication, hidden reason", Kind::StaleDisconnect{false, std::nullopt}, "Deauthentication",
         "reason encrypted (PMF), only in Mist", "Deauthenticated on a BSS it had left",
         "deauthentication reason=encrypted stale", "deauthentication reason=encrypted, on a BSS the client had left"},
    });
}

// An unprotected frame without a reason code hid nothing: no word of encryption, no reason field.
TEST(EventWords, AReasonAbsentFromAnUnprotectedFrameIsNotCalledEncrypted) {
    // The flag that is true here is the one the extractor sets for an unprotected disconnect
    // without a reason. It empties the detail and removes the reason field, but the stale marks
    // stay. With reason 8 present the flag changes nothing.
    expectTexts({
        {"deauthentication", Kind::Deauthentication{std::nullopt, true}, "Deauthentication", "", "Deauthentication",
         "deauthentication", "deauthentication"},
        {"disassociation", Kind::Disassociation{std::nullopt, true}, "Disassociation", "", "Disassociation",
         "disassociation", "disassociation"},
        {"stale deauthentication", Kind::StaleDisconnect{false, std::nullopt, true}, "Deauthentication", "",
         "Deauthenticated on a BSS it had left", "deauthentication stale",
         "deauthentication, on a BSS the client had left"},
        // The flag says nothing about a reason that is there.
        {"with a reason", Kind::Disassociation{8, true}, "Disassociation", "reason 8 (leaving by disassociation)",
         "Disassociation", "disassociation reason=8", "disassociation reason=8 (leaving by disassociation)"},
    });
}

// Counts follow the number: "1 candidate", but "0 candidates" and "2 candidates". An unknown count
// leaves the detail empty and drops the field from the line, which keeps it apart from a known 0.
TEST(EventWords, TransitionAndMeasurementActions) {
    expectTexts({
        {"BTM request, one candidate", Kind::BtmRequest{false, 1}, "BTM request", "1 candidate", "BTM request",
         "btm-request disassoc_imminent=no candidates=1", "btm-request disassoc_imminent=no candidates=1"},
        {"BTM request, imminent", Kind::BtmRequest{true, 0}, "BTM request", "0 candidates, disassociation imminent",
         "BTM request", "btm-request disassoc_imminent=yes candidates=0", "btm-request disassoc_imminent=yes candidates=0"},
        {"BTM request, bit unknown", Kind::BtmRequest{std::nullopt, 3}, "BTM request", "3 candidates", "BTM request",
         "btm-request candidates=3", "btm-request candidates=3"},
        {"BTM accept to a named AP", Kind::BtmResponse{0, hall}, "BTM response",
         "status 0 (accept), target 02:11:22:33:44:51 (\u2068Hall\u2069)", "BTM response",
         "btm-response status=0 target=02:11:22:33:44:51", "btm-response status=0 target=02:11:22:33:44:51 (accept)"},
        {"BTM reject to an unnamed AP", Kind::BtmResponse{7, unnamed}, "BTM response",
         "status 7 (no suitable candidate), target 0a:00:00:00:00:07", "BTM response",
         "btm-response status=7 target=0a:00:00:00:00:07",
         "btm-response status=7 target=0a:00:00:00:00:07 (no suitable candidate)"},
        {"BTM status without a name", Kind::BtmResponse{9, std::nullopt}, "BTM response", "status 9", "BTM response",
         "btm-response status=9", "btm-response status=9"},
        {"radio measurement report", Kind::RadioMeasurement{1}, "802.11k", "radio measurement report",
         "Radio measurement (802.11k)", "radio-measurement action=1", "radio-measurement action=1"},
        {"link measurement request", Kind::RadioMeasurement{2}, "802.11k", "link measurement request",
         "Radio measurement (802.11k)", "radio-measurement action=2", "radio-measurement action=2"},
        {"radio measurement action without a name", Kind::RadioMeasurement{5}, "802.11k", "action 5",
         "Radio measurement (802.11k)", "radio-measurement action=5", "radio-measurement action=5"},
        {"neighbor report", Kind::NeighborReportResponse{2}, "Neighbor report", "2 candidates", "Neighbor report",
         "neighbor-report-response candidates=2", "neighbor-report-response candidates=2"},
        {"neighbor report without a count", Kind::NeighborReportResponse{}, "Neighbor report", "", "Neighbor report",
         "neighbor-report-response", "neighbor-report-response"},
        {"FT response", Kind::FtAction{2, hall, 0}, "FT response",
         "target 02:11:22:33:44:51 (\u2068Hall\u2069), status 0 (success)", "Fast transition prepared (FT)",
         "ft-response target=02:11:22:33:44:51 status=0", "ft-response target=02:11:22:33:44:51 status=0"},
        {"FT request", Kind::FtAction{1, unnamed, std::nullopt}, "FT request", "target 0a:00:00:00:00:07",
         "Fast transition prepared (FT)", "ft-request target=0a:00:00:00:00:07", "ft-request target=0a:00:00:00:00:07"},
        {"FT ack", Kind::FtAction{4, std::nullopt, std::nullopt}, "FT ack", "", "Fast transition prepared (FT)",
         "ft-ack", "ft-ack"},
        {"FT action without a name", Kind::FtAction{7, std::nullopt, 53}, "FT action", "status 53 (invalid PMKID)",
         "Fast transition prepared (FT)", "ft-action status=53", "ft-action status=53"},
        {"BTM query", Kind::BtmQuery{}, "BTM query", "the client asks for candidates", "The client asked for a better AP",
         "btm-query", "btm-query"},
        {"neighbor report request", Kind::NeighborReportRequest{}, "Neighbor report request", "", "Neighbor report",
         "neighbor-report-request", "neighbor-report-request"},
        {"other action", Kind::Action{4, 1}, "Action frame", "category 4, action 1", "Action frame",
         "action category=4 action=1", "action category=4 action=1"},
        {"action without numbers", Kind::Action{}, "Action frame", "", "Action frame", "action", "action"},
    });
}

// Frames that were recognised without being decrypted say so in the detail and end their line with
// "encrypted", so a reader can tell a deduction from a decoded frame. Compare "sa-query-request
// transaction=0xbeef" with "sa-query-request encrypted".
TEST(EventWords, SAQueriesAndEncryptedFrames) {
    expectTexts({
        {"SA Query response", Kind::SaQuery{1, 171}, "SA Query response", "transaction 0x00ab", "SA Query",
         "sa-query-response transaction=0x00ab", "sa-query-response transaction=0x00ab"},
        {"SA Query request, four digits", Kind::SaQuery{0, 0xbeef}, "SA Query request", "transaction 0xbeef",
         "SA Query", "sa-query-request transaction=0xbeef", "sa-query-request transaction=0xbeef"},
        {"SA Query without a transaction", Kind::SaQuery{0, std::nullopt}, "SA Query request", "", "SA Query",
         "sa-query-request", "sa-query-request"},
        {"protected action", Kind::ProtectedAction{12}, "Encrypted action frame",
         "content encrypted (PMF) and its size unknown, so one of BTM, 11k, FT, SA Query or Block Ack setup",
         "Encrypted action frame", "protected-action", "protected-action (encrypted by PMF)"},
        {"encrypted SA Query request", Kind::EncryptedSAQuery{true}, "SA Query request",
         "encrypted, by its size, right after the AP\u2019s deauthentication or disassociation in the clear",
         "SA Query", "sa-query-request encrypted", "sa-query-request encrypted"},
        {"encrypted SA Query response", Kind::EncryptedSAQuery{false}, "SA Query response",
         "encrypted, by its size, right after the client\u2019s SA Query request", "SA Query",
         "sa-query-response encrypted", "sa-query-response encrypted"},
        {"encrypted block-ack setup", Kind::EncryptedBlockAckSetup{}, "Block Ack setup",
         "encrypted, by its size and its answer", "Block Ack setup", "block-ack-setup encrypted",
         "block-ack-setup encrypted"},
        {"encrypted logoff", Kind::EncryptedLogoff{}, "EAPOL-Logoff", "encrypted, by its size", "Logged off",
         "eapol-logoff encrypted", "eapol-logoff encrypted"},
    });
}

// The four handshake messages use the same words for title and story, whereas both group key
// messages share the story "Group key update" and differ only in title and line. A missing replay
// counter empties the detail and drops the replay field.
TEST(EventWords, KeysAndLogins) {
    // The detail gives the EAP type before the id, the line gives the id first. Type 25 is named
    // in the detail only; both lines keep the number. The identity response has its last value set
    // to true, the one the extractor uses for a TLS alert, and none of the five texts shows it.
    expectTexts({
        {"M1", Kind::EapolKey{EapolKeyMessage::m1, 5}, "4-way M1", "replay counter 5", "4-way M1",
         "eapol-key message=m1 replay=5", "eapol-key message=m1 replay=5"},
        {"M4 without a counter", Kind::EapolKey{EapolKeyMessage::m4, std::nullopt}, "4-way M4", "", "4-way M4",
         "eapol-key message=m4", "eapol-key message=m4"},
        {"group 1/2", Kind::EapolKey{EapolKeyMessage::group1, 2}, "group key 1/2", "replay counter 2",
         "Group key update", "eapol-key message=group1 replay=2", "eapol-key message=group1 replay=2"},
        {"group 2/2", Kind::EapolKey{EapolKeyMessage::group2, 2}, "group key 2/2", "replay counter 2",
         "Group key update", "eapol-key message=group2 replay=2", "eapol-key message=group2 replay=2"},
        {"key request", Kind::EapolKey{EapolKeyMessage::request, 9}, "EAPOL-Key request", "replay counter 9",
         "EAPOL-Key request", "eapol-key message=request replay=9", "eapol-key message=request replay=9"},
        {"unknown key message", Kind::EapolKey{EapolKeyMessage::unknown, std::nullopt}, "EAPOL-Key", "", "EAPOL-Key",
         "eapol-key message=unknown", "eapol-key message=unknown"},
        {"EAP request", Kind::EapRequest{7, 25}, "EAP request", "type 25 (PEAP), id 7", "EAP request",
         "eap-request id=7 type=25", "eap-request id=7 type=25"},
        {"EAP type without a name", Kind::EapRequest{1, 99}, "EAP request", "type 99, id 1", "EAP request",
         "eap-request id=1 type=99", "eap-request id=1 type=99"},
        {"identity response", Kind::EapResponse{2, 1, "9f86d081", true}, "EAP response",
         "type 1 (Identity), id 2, identity hash 9f86d081", "EAP response", "eap-response id=2 type=1 identity=9f86d081",
         "eap-response id=2 type=1 identity=9f86d081"},
        {"EAP success", Kind::EapSuccess{3}, "EAP success", "id 3", "EAP success", "eap-success id=3",
         "eap-success id=3"},
        {"EAP failure without an id", Kind::EapFailure{}, "EAP failure", "", "EAP failure", "eap-failure",
         "eap-failure"},
        {"EAPOL-Start", Kind::EapolStart{}, "EAPOL-Start", "", "EAPOL-Start", "eapol-start", "eapol-start"},
        {"EAPOL-Logoff", Kind::EapolLogoff{}, "EAPOL-Logoff", "", "Logged off", "eapol-logoff", "eapol-logoff"},
    });
}

// The source decides the wording. OM Control and the notification list what was asked for and name
// the source in the detail. SM power save has its own title and puts its state first, as in
// "static: 1 stream", or the state alone when the number of streams is unknown.
TEST(EventWords, OperatingModes) {
    using Source = OperatingMode::Source;
    using SM = OperatingMode::SMPowerSave;
    // In the log line the source is written with hyphens, so its value holds no spaces and the
    // fields can still be split at them. One stream is singular, and a missing width leaves out
    // both "MHz" and the width field.
    expectTexts({
        {"OM Control", Kind::OperatingMode{mode(Source::omControl, 2, 80)}, "Operating mode",
         "2 streams, 80 MHz, by OM Control", "The client asked for 2 streams, 80 MHz",
         "operating-mode source=OM-Control rx_nss=2 width=80", "operating-mode source=OM-Control rx_nss=2 width=80"},
        {"notification of one stream", Kind::OperatingMode{mode(Source::notification, 1, std::nullopt)},
         "Operating mode", "1 stream, by Operating Mode Notification", "The client asked for 1 stream",
         "operating-mode source=Operating-Mode-Notification rx_nss=1",
         "operating-mode source=Operating-Mode-Notification rx_nss=1"},
        {"SM power save static", Kind::OperatingMode{mode(Source::smPowerSave, 1, std::nullopt, SM::static_)},
         "SM power save", "static: 1 stream", "The client set SM power save static",
         "operating-mode source=SM-power-save rx_nss=1 sm_power_save=static",
         "operating-mode source=SM-power-save rx_nss=1 sm_power_save=static"},
        {"SM power save dynamic", Kind::OperatingMode{mode(Source::smPowerSave, std::nullopt, std::nullopt, SM::dynamic)},
         "SM power save", "dynamic", "The client set SM power save dynamic",
         "operating-mode source=SM-power-save sm_power_save=dynamic",
         "operating-mode source=SM-power-save sm_power_save=dynamic"},
    });
}

TEST(EventWords, EAPTypeNames) {
    // A type without a name has to give an empty optional and no placeholder text, because the
    // callers then fall back to the bare number, as in "type 99, id 1".
    const std::vector<std::pair<std::int64_t, std::optional<std::string_view>>> cases = {
        {1, "Identity"}, {3, "Nak"}, {13, "TLS"}, {21, "TTLS"}, {26, "MSCHAPv2"}, {55, "TEAP"},
        {0, std::nullopt}, {5, std::nullopt}, {254, std::nullopt},
    };
    for (const auto& [type, name] : cases) {
        SCOPED_TRACE(type);
        EXPECT_EQ(EAPType::name(type), name);
    }
}

// A name is looked up by radio first and by address tail second. If neither matches, the label is
// the address alone.
TEST(APNames, LabelsByRadioThenByTail) {
    APNames n;
    // The radio key ignores the last hex digit, so this entry also covers the addresses ending in
    // 51 and 5e, but not the one ending in 61.
    n.byRadio[APNames::radioKey(address("02:11:22:33:44:50"))] = "Hall";
    // The tail key leaves out the first octet, so 00:11:22:33:44:51 stored here also matches
    // 02:11:22:33:44:51. That address belongs to the "Hall" radio as well, which makes it the case
    // that shows which lookup wins.
    n.byTail[APNames::tailKey(address("00:11:22:33:44:51"))] = "Tail";
    n.byTail[APNames::tailKey(address("00:99:88:77:66:55"))] = "Kitchen";
    // The last two addresses are near misses. The one ending in 56 differs from the "Kitchen" tail
    // in its last octet, and the one ending in 61 lies outside both the radio 5x and the tail
    // ending in 51.
    const struct {
        std::string_view address, label;
    } cases[] = {
        {"02:11:22:33:44:5e", "02:11:22:33:44:5e (\u2068Hall\u2069)"},    // another BSS of the radio
        {"02:11:22:33:44:51", "02:11:22:33:44:51 (\u2068Hall\u2069)"},    // the radio key wins over the tail
        {"06:99:88:77:66:55", "06:99:88:77:66:55 (\u2068Kitchen\u2069)"}, // only the first octet differs
        {"02:99:88:77:66:56", "02:99:88:77:66:56"},
        {"02:11:22:33:44:61", "02:11:22:33:44:61"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(n.label(address(c.address)), c.label);
    }
    // With empty tables name reports that there is none, while label still returns a text that can
    // be shown, so a caller of label needs no fallback of its own.
    EXPECT_EQ(APNames{}.name(address("02:11:22:33:44:50")), std::nullopt);
    EXPECT_EQ(APNames{}.label(address("02:11:22:33:44:50")), "02:11:22:33:44:50");
}
