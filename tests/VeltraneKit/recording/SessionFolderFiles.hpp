#pragma once

// Records and fixture files for the tests of a session folder's files.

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

inline JudgedVerdict sampleVerdict(double time) {
    JudgedVerdict verdict;
    verdict.report.reason = "a path/with slashes";
    verdict.time = time;
    return verdict;
}

} // namespace veltrane::testing
