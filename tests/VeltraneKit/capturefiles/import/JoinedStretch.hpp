#pragma once

// A stretch of air that the import's time tests build their files from: a client joined to one AP,
// its beacons and data both ways, each record with its time.

#include "kit/Bytes.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Radiotap.hpp"

#include "decode/base/BaseValues.hpp"

#include <vector>

namespace veltrane::testing {

struct TimedRecord {
    double time;
    testkit::Bytes bytes;
};

// The client `sta` joined to `ap` over `seconds` from `from`: beacons every 0.1 s (the last record
// one of them) and data both ways every 0.05 s; with a join (authentication, association) first,
// the beacons lie at records 4, 7, 10 and on.
inline std::vector<TimedRecord> joinedStretch(MACAddress ap, MACAddress sta, double from, double seconds, bool join = true) {
    using namespace testkit;
    const Bytes radiotap = Radiotap().flags(0).channel(5180).antennaSignal(-50).bytes();
    std::vector<TimedRecord> records;
    if (join) {
        records.push_back({from, radiotap + authentication({ap, sta, ap}, {}).bytes()});
        records.push_back({from + 0.001, radiotap + authentication({sta, ap, ap}, {.sequence = 2}).bytes()});
        records.push_back({from + 0.002, radiotap + associationRequest(ap, sta, {}, {ssid("net")}).bytes()});
        records.push_back({from + 0.003, radiotap + associationResponse(sta, ap, {}, {}).bytes()});
    }
    for (int k = 0; k < static_cast<int>(seconds * 20); ++k) {
        const double t = from + 0.01 + k * 0.05;
        if (k % 2 == 0) records.push_back({t, radiotap + beacon(ap, {ssid("net"), dsParameter(36)}).bytes()});
        const auto direction = k % 2 ? testkit::Direction::toAP : testkit::Direction::fromAP;
        records.push_back({t + 0.02, radiotap + data(direction, sta, ap, llcSnap(0x0800, Bytes(200, 'd'))).bytes()});
    }
    records.push_back({from + seconds, radiotap + beacon(ap, {ssid("net"), dsParameter(36)}).bytes()});
    return records;
}

} // namespace veltrane::testing
