// The "Listening" card's rules without a display: the radio rows' summaries, the reference's name,
// and the roam-target form's candidates, labels, targets and problems over a small Mist site.

#include "OverviewRules.hpp"
#include "RoamPickerRules.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace RoamPickerRules;

// Checks the rules behind the radio rows and the roam-target form on hand-built values, with no
// widgets. radio(), ap() and site() build a Mist site around the client's own AP, and candidates()
// turns it into the list of radios on offer. A Form stores the chosen radio by key, so
// choiceLabel() and target() need the current list to resolve it; for a typed channel, problem()
// and target() consult the live state instead. mac() dereferences the parse result unchecked, so
// it must be given well-formed addresses.
MACAddress mac(const char* text) { return *MACAddress::parse(text); }

// The band is Mist's own string, such as "24" for 2.4 GHz. Channel, width and MAC can each be
// absent, which the candidate and target rules treat differently.
MistRadioStats radio(std::string band, std::optional<std::int64_t> channel, std::optional<std::int64_t> width,
                     std::optional<MACAddress> radioMAC = std::nullopt) {
    MistRadioStats r;
    r.band = std::move(band);
    r.channel = channel;
    r.bandwidth = width;
    r.mac = radioMAC;
    return r;
}

MistDeviceStats ap(std::optional<std::string> name, std::optional<MACAddress> apMAC, std::vector<MistRadioStats> radios) {
    MistDeviceStats a;
    a.name = std::move(name);
    a.mac = apMAC;
    a.radios = std::move(radios);
    return a;
}

// The client on "Home" (5 GHz), which also serves 2.4 and 6 GHz.
MistState site(std::vector<MistDeviceStats> others, std::optional<std::string> band = "5") {
    // The client points to its AP by this MAC, the same one "Home" gets below. The band is
    // optional so that a client without a known band can be built.
    MistClientSummary client;
    client.ap = mac("5c:5b:35:00:00:01");
    client.band = std::move(band);
    MistState state(MistSite{"s", "Site"}, client);
    auto& aps = state.aps.mutate();
    // Home goes in first, so the others start at index 1 of aps. Its 5 GHz radio is the one the
    // client is on and is not offered; its 2.4 and 6 GHz radios become the first two candidates.
    // The 6 GHz radio has no MAC on purpose.
    aps.push_back(ap("Home", mac("5c:5b:35:00:00:01"),
                     {radio("24", 6, 20, mac("5c:5b:35:00:01:24")), radio("5", 36, 80, mac("5c:5b:35:00:01:05")),
                      radio("6", 5, 160)}));
    for (auto& other : others) aps.push_back(std::move(other));
    return state;
}

std::vector<std::string> labels(const std::vector<RoamCandidate>& list) {
    std::vector<std::string> out;
    // Each label goes through the form's own key lookup. The form's band is 5 GHz throughout, yet
    // a radio on 2.4 GHz is labelled as such, because the label uses the candidate's band.
    for (const auto& c : list) out.push_back(choiceLabel(Form{ChoiceRadio{keyOf(c)}, {}, Band::ghz5, {}}, list));
    return out;
}

// No value means that the sensor gave no channel list, while an empty set is a list that allows
// nothing. The entries are centre frequencies in MHz, not channel numbers.
LiveState liveWith(std::optional<std::set<int>> channels) {
    LiveState live(mac("02:00:00:00:00:c1"), std::nullopt, "Sensor", true, std::nullopt, 0);
    live.sensorChannels = std::move(channels);
    return live;
}

TEST(ListeningRules, TheRadioRowsAndTheReference) {
    struct Row {
        const char* name;
        OverviewModel::LockRow row;
        OverviewRules::LockSummary summary;
    };
    // Empty strings stand for unknown. With neither channel nor place the summary is a dash, with
    // one of them it has no separator, and an empty reason becomes no value instead of an empty
    // line.
    const std::vector<Row> rows{
        {"nothing known", {"capA", "", "", "", {}}, {"\u2013", std::nullopt}},
        {"nothing known, a reason", {"capA", "", "", "waiting", {}}, {"\u2013", "waiting"}},
        {"channel and place", {"capB", "5 GHz ch 36", "Lobby", "the next AP", {}}, {"5 GHz ch 36 \u00b7 Lobby", "the next AP"}},
        {"place alone", {"capB", "", "Lobby", "", {}}, {"Lobby", std::nullopt}},
    };
    for (const auto& r : rows) EXPECT_EQ(OverviewRules::lockSummary(r.row), r.summary) << r.name;

    OverviewModel::ReferenceLine reference;
    EXPECT_EQ(OverviewRules::referenceName(reference), "Own device");
    reference.name = "The phone";
    EXPECT_EQ(OverviewRules::referenceName(reference), "The phone");

    OverviewModel model;
    // Any one of status line, reference or radio row is enough to show the card. Each is set alone
    // and the earlier ones are cleared, so no check passes thanks to a leftover.
    EXPECT_FALSE(OverviewRules::showsLock(model));
    model.statusLine = "Both radios listen.";
    EXPECT_TRUE(OverviewRules::showsLock(model));
    model.statusLine.clear();
    model.reference = reference;
    EXPECT_TRUE(OverviewRules::showsLock(model));
    model.reference.reset();
    // A row with nothing but its name still counts.
    model.lock.push_back({"capA", "", "", "", {}});
    EXPECT_TRUE(OverviewRules::showsLock(model));
}

TEST(ListeningRules, TheCandidatesAndTheirOrder) {
    struct Row {
        const char* name;
        std::optional<MistState> mist;
        std::vector<std::string> labels;
    };
    // The last four entries must vanish: no MAC, no channel, a width of 0, and no radio on the
    // client's band. AP9 also loses its 2.4 GHz radio, since other APs are offered on the client's
    // band alone. An AP without a name is listed under its MAC.
    std::vector<MistDeviceStats> others{
        ap("ap10", mac("5c:5b:35:00:00:10"), {radio("5", 44, 40)}),
        ap("AP9", mac("5c:5b:35:00:00:09"), {radio("24", 1, 20), radio("5", 52, 80)}),
        ap("Lobby", mac("5c:5b:35:00:00:0a"), {radio("5", 100, std::nullopt)}),
        ap(std::nullopt, mac("5c:5b:35:00:00:0b"), {radio("5", 149, 20)}),
        ap("Lobby", mac("5c:5b:35:00:00:0c"), {radio("5", 64, 20)}),
        ap("No MAC", std::nullopt, {radio("5", 40, 20)}),
        ap("No channel", mac("5c:5b:35:00:00:0d"), {radio("5", std::nullopt, 20)}),
        ap("Switched off", mac("5c:5b:35:00:00:0e"), {radio("5", 48, 0)}),
        ap("Other band only", mac("5c:5b:35:00:00:0f"), {radio("24", 11, 20)}),
    };
    // Without the client's band nothing is offered, not even Home's other radios.
    MistState noBand = site(others, std::nullopt);
    const std::vector<Row> rows{
        {"no Mist", std::nullopt, {}},
        {"no band for the client", noBand, {}},
        {"the site",
         site(others),
         {"Home \u00b7 2.4 GHz ch 6", "Home \u00b7 6 GHz ch 5", "5c:5b:35:00:00:0b \u00b7 5 GHz ch 149", "AP9 \u00b7 5 GHz ch 52",
          "ap10 \u00b7 5 GHz ch 44", "Lobby \u00b7 5 GHz ch 100", "Lobby \u00b7 5 GHz ch 64"}},
    };
    // The expected order puts the client's own AP first and sorts the rest by name, ignoring case
    // and reading numbers as numbers: AP9 comes before ap10. The two Lobbys stay apart and are not
    // ordered by channel, as 100 precedes 64.
    for (const auto& r : rows) EXPECT_EQ(labels(candidates(r.mist)), r.labels) << r.name;
}

TEST(ListeningRules, TheTargetOfAChosenRadio) {
    const MistState mist = site({ap("Lobby", mac("5c:5b:35:00:00:0a"), {radio("5", 100, 40, mac("5c:5b:35:00:0a:05"))})});
    const auto list = candidates(mist);
    // Home's 2.4 and 6 GHz radios, then Lobby. The indices below rely on this.
    ASSERT_EQ(list.size(), 3u);

    // Mist's "24" on channel 6: 2.4 GHz at 2437 MHz, the AP's name, the radio's MAC, its width.
    Form form{ChoiceRadio{keyOf(list[0])}, {}, Band::ghz5, {}};
    EXPECT_EQ(choiceLabel(form, list), "Home \u00b7 2.4 GHz ch 6");
    // The form itself says 5 GHz and no width; for a chosen radio, band and width come from the
    // candidate.
    EXPECT_EQ(target(form, list, std::nullopt),
              Target(RoamTarget{SweepChannel{2437, 20, std::nullopt}, "Home", {mac("5c:5b:35:00:01:24")}}));
    // A radio without a MAC: no radios.
    form.choice = ChoiceRadio{keyOf(list[1])};
    // Channel 5 in the 6 GHz band is 5950 + 5 * 5 = 5975 MHz.
    EXPECT_EQ(target(form, list, std::nullopt), Target(RoamTarget{SweepChannel{5975, 160, std::nullopt}, "Home", {}}));
    form.choice = ChoiceRadio{keyOf(list[2])};
    EXPECT_EQ(sent(target(form, list, std::nullopt)),
              (RoamTarget{SweepChannel{5500, 40, std::nullopt}, "Lobby", {mac("5c:5b:35:00:0a:05")}}));

    // Automatic is valid and sends nothing.
    form.choice = ChoiceAutomatic{};
    EXPECT_EQ(choiceLabel(form, list), "Automatic");
    EXPECT_EQ(target(form, list, std::nullopt), Target(Automatic{}));
    // An empty result here belongs to a valid choice, so validity has to be read from target() and
    // not from sent().
    EXPECT_EQ(sent(target(form, list, std::nullopt)), std::nullopt);
}

TEST(ListeningRules, AChosenRadioIsFollowedThroughAPollAndAVanishedOneIsInvalid) {
    MistState mist = site({ap("AP1", mac("5c:5b:35:00:00:11"), {radio("5", 44, 40, mac("5c:5b:35:00:11:05"))}),
                           ap("AP2", mac("5c:5b:35:00:00:12"), {radio("5", 149, 80, mac("5c:5b:35:00:12:05"))})});
    auto list = candidates(mist);
    ASSERT_EQ(list.size(), 4u);
    // The key is taken from this first list and the form is never changed again, so every later
    // lookup tests a key older than the list.
    const Form form{ChoiceRadio{keyOf(list[3])}, {}, Band::ghz5, {}};
    ASSERT_EQ(choiceLabel(form, list), "AP2 \u00b7 5 GHz ch 149");

    // The next poll renames AP1 so that it sorts after AP2: the choice still names AP2.
    mist.aps.mutate()[1].name = "AP3";
    list = candidates(mist);
    // Proves that the order really changed, without which the next checks would say nothing. AP2
    // moved from index 3 to 2, and a stored index would now name AP3.
    ASSERT_EQ(labels(list)[2], "AP2 \u00b7 5 GHz ch 149");
    EXPECT_EQ(choiceLabel(form, list), "AP2 \u00b7 5 GHz ch 149");
    EXPECT_EQ(sent(target(form, list, std::nullopt))->name, "AP2");

    // Then AP2 is gone: "Radio", nothing to apply.
    mist.aps.mutate().pop_back();
    // AP2 was last in aps, though third among the candidates, so pop_back() removed the chosen one
    // and AP3 remains.
    list = candidates(mist);
    EXPECT_EQ(choiceLabel(form, list), "Radio");
    EXPECT_EQ(target(form, list, std::nullopt), Target(Invalid{}));
    EXPECT_EQ(choiceLabel(form, {}), "Radio");
}

TEST(ListeningRules, ATypedChannelAgainstTheSensorsList) {
    struct Row {
        const char* name;
        std::string text;
        Band band;
        std::optional<LiveState> live;
        std::optional<std::string> problem;
        Target target;
    };
    // Channel 36 is 5000 + 5 * 36 = 5180 MHz. A typed channel brings no name and no radio MACs.
    const RoamTarget at5180{SweepChannel{5180, std::nullopt, std::nullopt}, std::nullopt, {}};
    // Spaces around the number are dropped, in the message too. A channel missing from the list is
    // invalid with a message, while text that is no channel of the band is invalid without one.
    // The "abc" and "37" rows use an empty list to show that no list message appears for them.
    const std::vector<Row> rows{
        {"no live state", " 36 ", Band::ghz5, std::nullopt, std::nullopt, at5180},
        {"no channel list", "36", Band::ghz5, liveWith(std::nullopt), std::nullopt, at5180},
        {"in the list", "36", Band::ghz5, liveWith(std::set<int>{5180, 5200}), std::nullopt, at5180},
        {"not in the list", " 36 ", Band::ghz5, liveWith(std::set<int>{5200}),
         "5 GHz channel 36 is not in the sensor\u2019s channel list.", Invalid{}},
        {"an empty list", "6", Band::ghz24, liveWith(std::set<int>{}),
         "2.4 GHz channel 6 is not in the sensor\u2019s channel list.", Invalid{}},
        {"letters", "abc", Band::ghz5, liveWith(std::set<int>{}), std::nullopt, Invalid{}},
        {"no channel of the band", "37", Band::ghz5, liveWith(std::set<int>{}), std::nullopt, Invalid{}},
        {"empty", "", Band::ghz5, std::nullopt, std::nullopt, Invalid{}},
    };
    for (const auto& r : rows) {
        const Form form{ChoiceChannel{}, r.text, r.band, {}};
        EXPECT_EQ(problem(form, r.live), r.problem) << r.name;
        // The candidate list is empty because a typed channel does not need it.
        EXPECT_EQ(target(form, {}, r.live), r.target) << r.name;
        EXPECT_EQ(choiceLabel(form, {}), "Channel") << r.name;
    }
    // The width goes with the target; a problem is only a typed channel's.
    const Form wide{ChoiceChannel{}, "36", Band::ghz5, 80};
    EXPECT_EQ(sent(target(wide, {}, std::nullopt))->channel.widthMHz, 80);
    // The text "36" left in the form would clash with the empty list, but it is ignored while the
    // choice is automatic.
    EXPECT_EQ(problem(Form{ChoiceAutomatic{}, "36", Band::ghz5, {}}, liveWith(std::set<int>{})), std::nullopt);
}

TEST(ListeningRules, TheFormOpensOnMistsBandAndABandChangeKeepsOnlyAnAllowedWidth) {
    EXPECT_EQ(opening(std::nullopt), Form{});
    EXPECT_EQ(opening(site({}, "24")).band, Band::ghz24);
    EXPECT_EQ(opening(site({}, "6")).band, Band::ghz6);
    // A band the form does not know falls back to 5 GHz.
    EXPECT_EQ(opening(site({}, "60")).band, Band::ghz5);
    EXPECT_TRUE(std::holds_alternative<ChoiceAutomatic>(opening(site({}, "24")).choice));

    const Form wide{ChoiceChannel{}, "36", Band::ghz5, 80};
    // 80 MHz is not offered on 2.4 GHz, so the width is cleared, not reduced to a smaller one.
    // Width 40 survives the same change below, and 80 survives the move to 6 GHz.
    EXPECT_EQ(withBand(wide, Band::ghz24).width, std::nullopt);
    EXPECT_EQ(withBand(wide, Band::ghz24).band, Band::ghz24);
    EXPECT_EQ(withBand(wide, Band::ghz6).width, 80);
    EXPECT_EQ(withBand(Form{ChoiceChannel{}, "36", Band::ghz5, 40}, Band::ghz24).width, 40);
}

} // namespace
} // namespace veltrane
