#pragma once

// Records and fixture files for the tests of a session folder's files.

#include "mist/MistSeries.hpp"
#include "recording/JudgedVerdict.hpp"
#include "recording/SessionMetadata.hpp"
#include "sensor/Survey.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace veltrane::testing {

inline std::string recordingFixture(const std::string& name) {
    std::ifstream in(std::string(VELTRANE_TEST_FIXTURES) + "/recording/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A small record with one client, one tune and, from `tunes` on, that many more tunes.
inline SessionMetadata smallRecord(int tunes = 0, std::optional<std::string> label = std::nullopt) {
    using M = SessionMetadata;
    M::Client client;
    client.address = *MACAddress::parse("02:00:00:00:00:c1");
    auto m = M::starting({client}, ClockModel({{1.5, 0.01, 10}}), EngineConfiguration{}, 100);
    for (int k = 0; k <= tunes; ++k)
        m.tunes.push_back({100.0 + k, Radio::capA, 2412 + 5 * (k % 13), 20, std::nullopt, M::Tune::Reason::serving()});
    m.label = std::move(label);
    return m;
}

inline SurveyScan scanNumber(std::int64_t n) {
    SurveyScan scan;
    scan.frequency = 2412 + static_cast<int>(n % 13) * 5;
    scan.noise = -95;
    scan.busy = n;
    scan.active = 100;
    scan.scan = n;
    scan.time = 1000.0 + static_cast<double>(n);
    return scan;
}

// A series of `polls` + 1 samples, one a minute, the first carrying a client event; from 1 on, a
// failed poll and a read of the serving AP as well.
inline MistSeries seriesOfPolls(std::int64_t polls) {
    std::vector<MistSample> samples;
    for (std::int64_t k = 0; k <= polls; ++k) {
        MistSample sample;
        sample.time = 1000.0 + 60.0 * static_cast<double>(k);
        sample.clientRSSI = -60.0 - static_cast<double>(k % 10);
        sample.txRetryFraction = 0.125;
        samples.push_back(std::move(sample));
    }
    samples.front().events = {*MistJSON::decode(R"({"type": "CLIENT_DEAUTHENTICATED", "timestamp": 990.5, "reason_code": 3,
                                                    "bssid": "5c5b35000011", "text_codes": [514, 1]})")};
    auto series = MistSeries::of(std::move(samples));
    if (polls >= 1) {
        series.failures = std::vector<MistFailure>{{MistFailure::Kind::rateLimited, 1010, 1030}};
        MistAPRead read;
        read.time = 1000;
        read.mac = MACAddress(0x5c5b35000001);
        read.bssid = MACAddress(0x5c5b35000011);
        read.radios = {MACAddress(0x5c5b35000010), MACAddress(0x5c5b35000011)};
        read.status = "connected";
        read.version = "0.14.29";
        series.apReads = std::vector<MistAPRead>{read};
    }
    return series;
}

inline JudgedVerdict sampleVerdict(double time) {
    JudgedVerdict verdict;
    verdict.report.reason = "a path/with slashes";
    verdict.time = time;
    return verdict;
}

} // namespace veltrane::testing
