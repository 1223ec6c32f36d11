/*
 * Checks the facts record at three levels: its value semantics, the figures derived from it, and
 * its JSON form. The first tests compare, copy and clear records whose larger parts sit in
 * optional boxes, then feed small hand-made values to the derived getters, often right at a
 * threshold. The JSON tests write a record with toJSON, pass it through text or alter it, and read
 * it back with fromJSON, comparing with the record's own equality. So the round trips are only as
 * strong as that equality, which the first test pins down. Configurations are set locally where a
 * threshold matters, so those expectations do not hang on the defaults.
 */
#include "hints/facts/HintFacts.hpp"

#include "FactsFill.hpp"
#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <random>
#include <set>

using namespace veltrane;
using nlohmann::json;

namespace {

// Sets the outcome alone; the other members keep their defaults, so a test using it can depend
// only on the outcome and the number of roams.
HintFacts::RoamFact roam(std::string outcome) {
    HintFacts::RoamFact fact;
    fact.outcome = std::move(outcome);
    return fact;
}

// An empty rejoinAfter stands for a client that was not seen to come back, which is what
// lastDisconnectOpen looks for.
HintFacts::Disconnect disconnect(bool broadcast, std::optional<double> rejoinAfter) {
    HintFacts::Disconnect d;
    d.broadcast = broadcast;
    d.rejoinAfter = rejoinAfter;
    return d;
}

} // namespace

TEST(HintFactsTest, EqualityComparesBoxesByValueAndDoublesByIEEE) {
    DelayFacts delays;
    delays.wakes = 3;
    HintFacts a, b;
    a.setDelays(delays);
    b.setDelays(delays);
    // The boxes must be two different objects here, or the equality below could hold through the
    // pointers alone and prove nothing about their contents.
    ASSERT_NE(a.delaysBox, b.delaysBox);
    EXPECT_EQ(a, b);

    // A present but default value differs from an absent one.
    b.usualLevel = UsualLevel{};
    EXPECT_NE(a, b);

    // The record is compared with itself, so a shortcut by address would show up here: one NaN
    // member makes it unequal even to itself. A record holding a NaN can therefore not be checked
    // by a round trip.
    HintFacts nan;
    nan.apSignal = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(nan == nan);

    HintFacts::Disconnect plain, signed_;
    signed_.notFromAP = HintFacts::Disconnect::NotFromAP{HintFacts::Disconnect::NotFromAP::Sign::sequence, {}};
    EXPECT_NE(plain, signed_);

    // The shared call record: the same object, or equal content in another one.
    const auto shared = std::make_shared<const HintFacts::AccessCategories>(HintFacts::AccessCategories::Counts{},
                                                                           std::nullopt);
    HintFacts c, d;
    c.accessCategories = shared;
    d.accessCategories = shared;
    EXPECT_EQ(c, d);
    // The counts stay equal and only the call differs, present with defaults against absent, so
    // the contents must be compared once the pointers differ.
    d.accessCategories = std::make_shared<const HintFacts::AccessCategories>(HintFacts::AccessCategories::Counts{},
                                                                            HintFacts::Call{});
    EXPECT_NE(c, d);
}

TEST(HintFactsTest, RateFactsNeverHoldAnEmptyBoxAndWritesLeaveCopiesAlone) {
    HintFacts facts;
    // Writing nothing into an absent box must not create one; otherwise two records without rates
    // could differ by an empty box.
    facts.setDownlinkRates(std::nullopt);
    EXPECT_FALSE(facts.rateFacts);

    facts.setUplinkMedian(120.0);
    ASSERT_TRUE(facts.rateFacts);
    EXPECT_EQ(facts.uplinkMedian(), 120.0);
    EXPECT_FALSE(facts.downlinkRates());
    EXPECT_FALSE(facts.firstTries());
    EXPECT_FALSE(facts.operatingMode());

    // The median was the only value in the box, so clearing it must remove the box as well.
    facts.setUplinkMedian(std::nullopt);
    EXPECT_FALSE(facts.rateFacts);

    HintFacts copy;
    copy.setDelays(DelayFacts{});
    const HintFacts other = copy;
    // Holding the pointer, not just the value, shows that the later write to the copy gives it a
    // new box instead of changing the one this record holds.
    const auto before = other.delaysBox;
    DelayFacts changed;
    changed.wakes = 9;
    copy.setDelays(changed);
    EXPECT_EQ(other.delaysBox, before);
    EXPECT_EQ(other.delays()->wakes, 0);
    EXPECT_EQ(copy.delays()->wakes, 9);
    copy.setDelays(std::nullopt);
    EXPECT_FALSE(copy.delaysBox);
}

TEST(HintFactsTest, MistRetryFallbackAndOwnBusyShare) {
    HintConfiguration configuration;
    configuration.retransmitCaptureShare = 0.5;
    configuration.qbssHigh = 0.6;
    struct Case {
        std::optional<double> success, captureShare, expected;
    };
    // With the threshold at 0.5, a capture share of 0.3 gives the fallback 0.2, while exactly 0.5
    // gives none. A missing share counts as below the threshold, but a missing success rules the
    // fallback out.
    for (const auto& c : std::vector<Case>{{0.9, 0.3, 0.2}, {0.9, 0.5, std::nullopt}, {std::nullopt, 0.3, std::nullopt},
                                           {0.9, std::nullopt, 0.2}}) {
        HintFacts facts;
        facts.downlinkSuccess = c.success;
        facts.downlinkCaptureShare = c.captureShare;
        facts.mistSentAgain = 0.2;
        EXPECT_EQ(facts.mistRetryFallback(configuration), c.expected) << c.captureShare.value_or(-1);
    }
    struct Busy {
        double utilization, client;
        std::optional<double> expected;
    };
    // Utilization has to reach the high mark first: 0.5 is under 0.6, so a client share of 0.4
    // gives nothing. Above the mark the client's share is returned unchanged, except when it is
    // small, as 0.05 is here.
    for (const auto& c : std::vector<Busy>{{0.7, 0.5, 0.5}, {0.7, 0.05, std::nullopt}, {0.7, 0.9, 0.9}, {0.5, 0.4, std::nullopt}}) {
        HintFacts facts;
        facts.qbssUtilization = c.utilization;
        facts.clientAirtimeShare = c.client;
        EXPECT_EQ(facts.ownBusyShare(configuration), c.expected) << c.client;
    }
}

TEST(HintFactsTest, RoamCountTextAndLastDisconnectOpen) {
    HintFacts facts;
    EXPECT_EQ(facts.roamCountText(), "no roam");
    // Roams count whatever their outcome, so four different outcomes make "4 roams".
    facts.roams = {roam("completed"), roam("refused"), roam("failed"), roam("incomplete")};
    facts.unseenRoams = {SessionAnalyzer::UnseenRoam{}};
    EXPECT_EQ(facts.roamCountText(), "4 roams, 1 the sensor did not see");
    facts.roams.clear();
    // Without a seen roam the unseen one takes over the noun, where the text above only appended
    // it to the count.
    EXPECT_EQ(facts.roamCountText(), "1 roam the sensor did not see");
    facts.unseenRoams.clear();
    facts.roams = {roam("completed")};
    EXPECT_EQ(facts.roamCountText(), "1 roam");

    HintFacts open;
    EXPECT_FALSE(open.lastDisconnectOpen());
    // The last disconnect decides: a broadcast one does not count as open, and the search does not
    // go back to the open one before it.
    open.disconnects = {disconnect(false, std::nullopt), disconnect(true, std::nullopt)};
    EXPECT_FALSE(open.lastDisconnectOpen());
    open.disconnects = {disconnect(false, std::nullopt)};
    EXPECT_TRUE(open.lastDisconnectOpen());
    open.disconnects = {disconnect(false, 4.0)};
    EXPECT_FALSE(open.lastDisconnectOpen());
}

TEST(HintFactsTest, NestedDerivedValues) {
    // Given out of order on purpose: the constructor sorts, and the median, lowest and highest
    // values are those of the sorted list.
    const HintFacts::Others others({0.9, 0.5, 0.7}, 0, std::nullopt);
    EXPECT_EQ(others.successes, (std::vector<double>{0.5, 0.7, 0.9}));
    EXPECT_EQ(others.medianSuccess(), 0.7);
    EXPECT_EQ(others.lowestSuccess(), 0.5);
    EXPECT_EQ(others.highestSuccess(), 0.9);
    EXPECT_FALSE(HintFacts::Others{}.medianSuccess());
    EXPECT_FALSE(HintFacts::Others{}.lowestSuccess());

    std::vector<double> tenths;
    for (int i = 10; i >= 1; --i) tenths.push_back(i / 100.0);
    // The retry shares run from 0.10 down to 0.01, and the worst is the ninth of the ten in
    // ascending order, 0.09, not the maximum. The median of four SNRs is the mean of the middle
    // two, (20 + 30) / 2 = 25. For SNR the worst is the low end, 10.
    const HintFacts::RadioClients clients(12, 10, tenths, {30, 10, 20, 40});
    EXPECT_EQ(clients.worstSentAgain(), 0.09);
    EXPECT_EQ(clients.medianSNR(), 25.0);
    EXPECT_EQ(clients.worstSNR(), 10.0);
    EXPECT_EQ(ninetiethPercentile({0.1, 0.2}), 0.2);
    EXPECT_FALSE(tenthPercentile({}));

    HintFacts::GroupData group;
    group.count.seconds = 60;
    // Airtime is in microseconds: 30,000,000 are 30 s out of 60 s, a share of 0.5. The beacon
    // interval is in time units of 1,024 microseconds, so 3 x 100 x 1,024 gives 0.3072 s between
    // DTIMs.
    group.count.airtime = 30'000'000;
    group.dtimPeriod = 3;
    group.beaconInterval = 100;
    EXPECT_DOUBLE_EQ(*group.airtimeShare(), 0.5);
    EXPECT_DOUBLE_EQ(*group.dtimSeconds(), 0.3072);
    // Zero seconds must give no rate, not a division by zero.
    group.count.seconds = 0;
    EXPECT_FALSE(group.framesPerSecond());

    // A cost per frame is taken off the 10 Mbps: 1,000 frames a second at 464 bits each are 0.464,
    // which leaves 9.536. At 100,000 frames the cost would be 46.4, more than was carried, so the
    // result stops at 0. Without a frame rate there is no result.
    HintFacts::Carried carried{10, 1, std::nullopt, 1000};
    EXPECT_DOUBLE_EQ(*carried.payloadMbps(), 9.536);
    carried.mpduRate = 100'000;
    EXPECT_EQ(carried.payloadMbps(), 0.0);
    carried.mpduRate.reset();
    EXPECT_FALSE(carried.payloadMbps());

    HintFacts::Rates rates;
    rates.median = 300;
    rates.ceiling = RateCeiling{};
    // The median of 300 is 1.5 times this ceiling, and the share is capped at 1. A ceiling of 0
    // gives no share.
    rates.ceiling->mbps = 200;
    EXPECT_EQ(rates.ceilingShare(), 1.0);
    rates.ceiling->mbps = 0;
    EXPECT_FALSE(rates.ceilingShare());

    HintFacts::BTM btm;
    // Status 0 is an acceptance. The first response has the same status 6 as the third and still
    // is not counted as declined, so the status alone does not decide.
    btm.responses = {{1, 6, false, std::nullopt, true}, {2, 0, false, std::nullopt, false}, {3, 6, true, 2, false}};
    ASSERT_EQ(btm.declined().size(), 1u);
    EXPECT_EQ(btm.declined()[0].time, 3);

    HintFacts::PowerSave power{2, 5, 4, 10, 3, 0};
    EXPECT_EQ(power.failedAfterWakeShare(), 1.0);
    // 3 retries over 10 data frames.
    EXPECT_DOUBLE_EQ(*power.retriesPerWakeData(), 0.3);
    EXPECT_FALSE(power.retriesAfterWakeShare());
}

TEST(HintFactsTest, ReferenceRatesAndTrustedRetries) {
    HintConfiguration configuration;
    configuration.retransmitCaptureShare = 0.9;
    HintFacts::Reference reference;
    reference.setRates(std::nullopt);
    EXPECT_FALSE(reference.ratesBox);
    HintFacts::Rates rates;
    rates.frames = 10;
    reference.setRates(rates);
    ASSERT_TRUE(reference.rates());
    EXPECT_EQ(reference.rates()->frames, 10);

    reference.downlinkRetryFraction = 0.2;
    reference.downlinkCaptureShare = 0.95;
    // The retry fraction and a sufficient capture share are both there; the missing success alone
    // withholds the value.
    EXPECT_FALSE(reference.trustedDownlinkRetry(configuration)); // no success
    reference.downlinkSuccess = 0.99;
    EXPECT_EQ(reference.trustedDownlinkRetry(configuration), 0.2);
    reference.downlinkCaptureShare = 0.8;
    EXPECT_FALSE(reference.trustedDownlinkRetry(configuration));
    reference.uplinkSuccess = 0.9;
    // A share exactly at the threshold of 0.9 is enough here, whereas mistRetryFallback gives
    // nothing at its threshold.
    reference.uplinkCaptureShare = 0.9;
    reference.uplinkRetryFraction = 0.1;
    EXPECT_EQ(reference.trustedUplinkRetry(configuration), 0.1);
}

// ---- JSON ----

TEST(HintFactsJSONTest, DefaultFactsWriteTheRequiredKeysOnlyAndReadBack) {
    const HintFacts facts;
    const json j = facts.toJSON();
    // The sets are compared for equality, so the test fails both when a required key is missing
    // and when an unset optional is written, be it as null. A new required field has to be added
    // here.
    const std::set<std::string> required{
        "sessionTraffic", "tailLost", "servingBands", "clientBands", "otherBands", "trafficBands", "roamed", "btm",
        "disconnects", "disconnectsNotFromAP", "saeStatuses", "stalledAfterM2", "keyHandshakes", "m3Stalls",
        "loginCaptured", "silences", "unansweredJoins", "eapFailure", "connected", "eapClientAlert", "eapClientHeard",
        "eapRejectedByRADIUS", "saeConfirmFailures", "refusals", "probeStorm", "coChannelSignals", "dropped",
        "slowPorts", "usbSpeedKnown", "clientAddressHeard", "captureSpan", "sourceLimits", "place", "clientSearched",
        "macAsleep", "sensorAway", "radioDeaf", "clientAbsent", "awaitingWindow", "unseenRoams", "apRestarts",
        "apEvents", "roams", "weakerRoamMargin"};
    std::set<std::string> written;
    for (const auto& [key, value] : j.items()) written.insert(key);
    EXPECT_EQ(written, required);
    // A map keyed by direction is written as a flat array of alternating keys and values, so an
    // empty one is an array, not an object.
    EXPECT_EQ(j.at("tailLost"), json::array());
    EXPECT_TRUE(j.at("btm").is_object());
    EXPECT_EQ(j.at("place"), "client");
    EXPECT_EQ(j.at("weakerRoamMargin"), 6.0);
    EXPECT_EQ(HintFacts::fromJSON(json::parse(j.dump())), facts);
}

TEST(HintFactsJSONTest, EveryFieldAndNestedRecordRoundTrips) {
    const HintFacts facts = veltrane::testing::fullFacts();
    // A box left empty would make the round trip pass without covering its contents.
    ASSERT_TRUE(facts.reference && facts.reference->ratesBox && facts.rateFacts && facts.accessCategories);
    const json j = facts.toJSON();
    // An unset optional is not written, so the count also shows when fullFacts leaves one out. It
    // changes with each field added.
    EXPECT_EQ(j.size(), 107u); // every field, the Mist series among them
    EXPECT_TRUE(j.at("rateFacts").contains("downlink")); // a box is its value, no extra level
    // "short" is a C++ keyword, so no member can bear that name and the key has to be mapped by
    // hand.
    EXPECT_EQ(j.at("bandStayBox").count("short"), 1u);
    EXPECT_TRUE(j.at("tailLost").at(0).is_string());
    const auto back = HintFacts::fromJSON(json::parse(j.dump()));
    EXPECT_EQ(back, facts);
    // Comparing the JSON as well catches a field that is lost in reading but left out of the
    // equality.
    EXPECT_EQ(back.toJSON(), j);
}

TEST(HintFactsJSONTest, TheReaderIsStrict) {
    const json base = HintFacts{}.toJSON();
    const auto read = [](json j) { return HintFacts::fromJSON(j); };
    // Returns the decoder's text, or an empty string when the document was accepted. Another
    // exception type is not caught and fails the test.
    const auto message = [&](json j) -> std::string {
        try {
            read(std::move(j));
        } catch (const JSONDecodingError& error) {
            return error.what();
        }
        return "";
    };

    auto j = base;
    j.erase("sessionTraffic");
    EXPECT_NE(message(j).find("sessionTraffic"), std::string::npos);
    j = base;
    j["sessionTraffic"] = nullptr;
    EXPECT_NE(message(j), "");
    j = base;
    j["btm"].erase("requests");
    // The message gives the path to a nested key, not just its last part.
    EXPECT_NE(message(j).find("btm.requests"), std::string::npos);

    j = base;
    // Null is the same as absent for an optional field, but an error for a required one, as above.
    // Unknown keys are ignored at the top and inside nested records.
    j["downlinkSuccess"] = nullptr;
    EXPECT_FALSE(read(j).downlinkSuccess);
    j["unknownKey"] = {{"anything", 1}};
    j["btm"]["alsoUnknown"] = true;
    EXPECT_EQ(read(j), HintFacts{});

    j = base;
    j["stall"] = "afterSAE";
    EXPECT_EQ(read(j).stall, HintFacts::Stall::afterSAE);
    // Names of cases match exactly, including the capitals.
    j["stall"] = "AfterSAE";
    EXPECT_NE(message(j).find("stall"), std::string::npos);

    j = base;
    j["tailLost"] = json::parse(R"(["uplink", {"count": 2, "share": 0.5}])");
    const auto tail = read(j).tailLost;
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail.at(Direction::uplink).count, 2);
    EXPECT_EQ(tail.at(Direction::uplink).share, 0.5);
    // In turn: a key without its value, an unknown direction, and a count that is not whole.
    for (const auto* bad : {R"(["uplink"])", R"(["sideways", {"count": 2, "share": 0.5}])",
                            R"(["uplink", {"count": 2.5, "share": 0.5}])"}) {
        j["tailLost"] = json::parse(bad);
        EXPECT_NE(message(j), "") << bad;
    }

    // Records that keep their lists sorted sort what they read, and sets collapse repeats.
    j = base;
    j["others"] = json::parse(R"({"successes": [0.9, 0.1, 0.5], "quiet": 0})");
    j["servingBands"] = json::parse(R"(["5", "2.4", "5"])");
    const auto sorted = read(j);
    EXPECT_EQ(sorted.others->successes, (std::vector<double>{0.1, 0.5, 0.9}));
    EXPECT_EQ(sorted.servingBands, (std::set<Band>{Band::ghz24, Band::ghz5}));

    EXPECT_FALSE(stallFromRaw("Passphrase"));
    EXPECT_EQ(joinsKindFromRaw("roam"), HintFacts::Joins::Kind::roam);
    // The written name differs from the enumerator's, and the enumerator's own name is refused
    // when read.
    EXPECT_EQ(json(Outcome::apSide), "ap");
    EXPECT_THROW(json("apSide").get<Outcome>(), JSONDecodingError);
    // A record with nothing set is still an empty object, and an empty array does not pass for it.
    EXPECT_EQ(json(UsualLevel{}), json::object());
    EXPECT_THROW(json::array().get<UsualLevel>(), JSONDecodingError);
    EXPECT_THROW(read(json::array()), JSONDecodingError);
}

TEST(HintFactsJSONTest, TheWriterRefusesNumbersThatAreNotFinite) {
    HintFacts facts;
    // JSON has no NaN, and the library would dump it as null, which the reader takes for an absent
    // value: the number would vanish silently. The error names the field.
    facts.apSignal = std::numeric_limits<double>::quiet_NaN();
    try {
        (void)facts.toJSON();
        FAIL() << "a NaN was written";
    } catch (const JSONEncodingError& error) {
        EXPECT_NE(std::string(error.what()).find("apSignal"), std::string::npos);
    }
    HintFacts nested;
    nested.others = HintFacts::Others({std::numeric_limits<double>::infinity()}, 0, std::nullopt);
    EXPECT_THROW((void)nested.toJSON(), JSONEncodingError);

    // Values of other subsystems are held to the same rule.
    HintFacts foreign;
    foreign.window = TimeWindow{0, std::numeric_limits<double>::infinity()};
    try {
        (void)foreign.toJSON();
        FAIL() << "an infinite window end was written";
    } catch (const JSONEncodingError& error) {
        EXPECT_NE(std::string(error.what()).find("window"), std::string::npos);
    }
}

TEST(HintFactsJSONTest, MutatedDocumentsGiveAValueOrAnError) {
    const json full = veltrane::testing::fullFacts().toJSON();
    // A fixed seed, with plain remainders instead of a library distribution, gives the same
    // sequence of numbers on every run.
    std::mt19937 random(23);
    // Values of the wrong type, plus some that fit only in certain places: -1 and 1.5 for counts,
    // a key without its value, and 1e308, which is finite but far beyond any integer field.
    const std::vector<json> replacements{nullptr, json::array(), json::object(), "ap", -1, 1.5, true,
                                         json::array({"downlink"}), 1e308};
    int decoded = 0;
    for (int round = 0; round < 400; ++round) {
        json document = full;
        for (int change = 0; change < 3; ++change) {
            // Walk down to a random place and change it.
            json* place = &document;
            // Each level ends the walk with a chance of one in three, so the root itself can be
            // hit too. The walk starts from the root for every change, because the one before may
            // have removed what the pointer referred to.
            while ((place->is_object() || place->is_array()) && !place->empty() && random() % 3 != 0) {
                auto it = place->begin();
                std::advance(it, random() % place->size());
                place = &*it;
            }
            // On a scalar, an array or an empty object the second branch changes nothing, so a
            // round may make fewer than three changes.
            if (random() % 2 == 0) *place = replacements[random() % replacements.size()];
            else if (place->is_object() && !place->empty()) place->erase(place->begin());
        }
        // Only the decoding error is an accepted refusal; any other exception leaves the loop and
        // fails the test.
        try {
            const auto facts = HintFacts::fromJSON(document);
            ++decoded;
            (void)(facts == facts);
        } catch (const JSONDecodingError&) {
        }
    }
    // Guards against a reader that refuses everything, which would otherwise pass.
    EXPECT_GT(decoded, 0);
}
