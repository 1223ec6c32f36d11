/*
 * Checks the record of where an imported capture came from: the limits it derives, its texts and
 * rows, and its JSON form. radiotapSource() supplies one complete record, and the tests change
 * single fields of a copy to reach the other cases. The JSON tests go both ways and then break a
 * valid document in one place at a time, expecting the decoder to refuse it.
 */
#include "capturefiles/CaptureSource.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace veltrane {
namespace {

using L = CaptureSource::Limit;

// Describes a pcapng with two radiotap interfaces, whose 110 and 10 frames add up to the 120 of
// the file.
CaptureSource radiotapSource() {
    CaptureSource source;
    source.file = "air.pcapng";
    source.sha256 = std::string(64, 'a');
    source.format = CaptureFile::Format::pcapng;
    source.tool = "dumper 2";
    source.frames = 120;
    source.kept = 100;
    source.fcsRemoved = 3;
    source.badFCS = 2;
    source.unreadable = 1;
    // The last five are signal 90, signal per chain 40, TSF 100, data frames 50 and data frames
    // with rates 0. The final zero is what makes the rates a limit for this source.
    source.given = {100, 100, 100, 90, 40, 100, 50, 0};
    source.interfaces = {{"wlan0", 127, 110, Radio::capA, {5180, 5500}}, {"wlan1", 127, 10, Radio::capB, {2412}}};
    return source;
}

TEST(CaptureSourceLimits, WhatTheCaptureCannotShow) {
    struct Case {
        const char* name;
        CaptureSource source;
        std::vector<L> limits;
        std::vector<L> shown;
    };
    CaptureSource plain = radiotapSource();
    // Frames without any radiotap field. There are no data frames either, so the rates are not
    // listed as missing.
    plain.given = {100, 0, 0, 0, 0, 0, 0, 0};
    CaptureSource noDataNoRates = radiotapSource();
    // Without data frames there are no rates to miss, which leaves just the three limits every
    // case has.
    noDataNoRates.given.dataFrames = 0;
    CaptureSource everything = radiotapSource();
    // No radiotap, but five data frames without rates, so this time the rates are a limit as well.
    everything.given = {0, 0, 0, 0, 0, 0, 5, 0};
    everything.hops = 3;
    everything.endsCut = true;
    // Neither added interface has a radio, which brings in the interfaces limit; one has no name,
    // the other does.
    everything.interfaces.push_back({{}, 1, 4, {}, {}});
    everything.interfaces.push_back({"eth1", 1, 4, {}, {}});
    const std::vector<L> always{L::drops, L::clock, L::place};
    // Each case gives the full list and the shown one. Without radiotap, the missing channel,
    // signal, TSF and rates follow from it and are not shown: the last case has 11 limits and
    // shows 7. The order is compared too.
    const std::vector<Case> cases{
        {"plain 802.11", plain, {L::radiotap, L::channel, L::signal, L::tsf, L::drops, L::clock, L::place},
         {L::radiotap, L::drops, L::clock, L::place}},
        {"radiotap without MCS on data", radiotapSource(), {L::rates, L::drops, L::clock, L::place},
         {L::rates, L::drops, L::clock, L::place}},
        {"no data frames", noDataNoRates, always, always},
        {"hops, interfaces left out, cut", everything,
         {L::radiotap, L::channel, L::signal, L::tsf, L::rates, L::drops, L::clock, L::place, L::hopped, L::interfaces,
          L::cutOff},
         {L::radiotap, L::drops, L::clock, L::place, L::hopped, L::interfaces, L::cutOff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.source.limits(), c.limits);
        EXPECT_EQ(c.source.shownLimits(), c.shown);
    }
}

TEST(CaptureSourceLimits, TextsRowsAndFormat) {
    // Walking allLimits means a limit added to that list is checked here for its raw name, title
    // and explanation.
    for (const auto limit : CaptureSource::allLimits) {
        SCOPED_TRACE(std::string(rawValue(limit)));
        EXPECT_EQ(captureLimitFromRaw(rawValue(limit)), limit);
        EXPECT_FALSE(CaptureSource::title(limit).empty());
        EXPECT_FALSE(CaptureSource::explanation(limit).empty());
    }
    EXPECT_EQ(rawValue(L::cutOff), "cutOff");
    EXPECT_EQ(CaptureSource::title(L::clock), "Clock as it was");
    EXPECT_EQ(CaptureSource::explanation(L::tsf), "the TXOPs and the client\u2019s ACKs in a 4-way are not paired");
    // Each row is a name, a count and what it is counted against. The rates are set against the 50
    // data frames, not the 100 frames of the other rows.
    const auto rows = radiotapSource().givenRows();
    using Row = CaptureSource::Row;
    EXPECT_EQ(rows, (std::vector<Row>{{"Radiotap", 100, 100},
                                      {"Channel", 100, 100},
                                      {"Signal", 90, 100},
                                      {"Signal per chain", 40, 100},
                                      {"TSF", 100, 100},
                                      {"Rates of the data", 0, 50}}));
    EXPECT_EQ(radiotapSource().formatText(), "pcapng from dumper 2");
    CaptureSource pcap = radiotapSource();
    pcap.format = CaptureFile::Format::pcap;
    // Without a tool the text is the format alone, with no "from".
    pcap.tool.reset();
    EXPECT_EQ(pcap.formatText(), "pcap");
}

TEST(CaptureSourceJSON, RoundTripAndStrictDecoding) {
    const auto source = radiotapSource();
    const nlohmann::json j = source;
    EXPECT_EQ(j.get<CaptureSource>(), source);
    EXPECT_EQ(j["format"], "pcapng");
    EXPECT_EQ(j["given"].size(), 8u);
    EXPECT_EQ(j["interfaces"][0]["radio"], "capA");

    // Absent optional values must leave their keys out of the JSON altogether, and decoding has to
    // bring them back as absent.
    CaptureSource bare = source;
    bare.tool.reset();
    bare.interfaces = {{{}, 105, 3, {}, {}}};
    const nlohmann::json k = bare;
    EXPECT_FALSE(k.contains("tool"));
    EXPECT_FALSE(k["interfaces"][0].contains("radio"));
    EXPECT_FALSE(k["interfaces"][0].contains("name"));
    EXPECT_EQ(k.get<CaptureSource>(), bare);

    // Works on a copy of the valid document, so each entry below has exactly one defect.
    const auto broken = [&](auto change) {
        nlohmann::json copy = j;
        change(copy);
        return copy;
    };
    // Covers missing keys, unknown names and wrong types. The fraction matters because the JSON
    // library would by itself convert 1.5 to the integer 1 without an error.
    const std::vector<std::pair<const char*, nlohmann::json>> bad{
        {"no kept", broken([](auto& c) { c.erase("kept"); })},
        {"no given.chains", broken([](auto& c) { c["given"].erase("chains"); })},
        {"no interface frequencies", broken([](auto& c) { c["interfaces"][0].erase("frequencies"); })},
        {"unknown format", broken([](auto& c) { c["format"] = "erf"; })},
        {"unknown radio", broken([](auto& c) { c["interfaces"][0]["radio"] = "capC"; })},
        {"endsCut as text", broken([](auto& c) { c["endsCut"] = "no"; })},
        {"frames as a fraction", broken([](auto& c) { c["frames"] = 1.5; })},
        {"tool as a number", broken([](auto& c) { c["tool"] = 3; })},
    };
    for (const auto& [name, value] : bad) {
        SCOPED_TRACE(name);
        // The error must be the decoder's own type, not an exception of the JSON library.
        EXPECT_THROW(value.get<CaptureSource>(), JSONDecodingError);
    }
}

TEST(CaptureSourceJSON, LimitAndPlaceTexts) {
    EXPECT_EQ(nlohmann::json("cutOff").get<L>(), L::cutOff);
    // Names match exactly, including their case; "radio" is a near miss of a real name.
    for (const char* text : {"CutOff", "cutoff", "", "radio"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(nlohmann::json(text).get<L>(), JSONDecodingError);
    }
    EXPECT_THROW(nlohmann::json(3).get<L>(), JSONDecodingError);
    EXPECT_EQ(nlohmann::json(L::interfaces).dump(), "\"interfaces\"");
    EXPECT_EQ(nlohmann::json("client").get<CapturePlace>(), CapturePlace::client);
    EXPECT_EQ(nlohmann::json(CapturePlace::unknown).dump(), "\"unknown\"");
    // The capital letter alone makes the name invalid, as with the limits.
    EXPECT_THROW(nlohmann::json("Unknown").get<CapturePlace>(), JSONDecodingError);
}

} // namespace
} // namespace veltrane
