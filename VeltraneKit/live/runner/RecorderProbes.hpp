#pragma once

// The probes that the sensor's own recorder made of a radio that looked deaf while no Mac was
// attached: read from its record.log and judged in the fetched frames, with the same watch that
// judges the session's own probes (the AP's TSF against the sensor's clock across the silence).
//
// A plain value owned by one fetch; all times are the sensor's.

#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "live/plan/DeafWatch.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

struct RecorderProbes {
    struct Probe {
        Radio radio = Radio::capA;
        double time = 0;
        friend bool operator==(const Probe&, const Probe&) = default;
    };
    // A tune the recorder made to probe a radio.
    struct Tune {
        Radio radio = Radio::capA;
        std::int64_t primaryMHz = 0;
        std::int64_t widthMHz = 0;
        std::optional<std::int64_t> center1MHz;
        double time = 0;
        friend bool operator==(const Tune&, const Tune&) = default;
    };
    struct Deaf {
        Radio radio = Radio::capA;
        double start = 0;
        double end = 0;
        friend bool operator==(const Deaf&, const Deaf&) = default;
    };
    // What a frame's record bytes tell without decoding it.
    struct Marks {
        std::optional<std::int64_t> tsf;         ///< the radiotap TSFT, its 64 bits as they are
        std::optional<MACAddress> beaconSender; ///< address 2 of a beacon
        friend bool operator==(const Marks&, const Marks&) = default;
    };

    std::vector<Probe> probes; ///< in log order
    std::vector<Tune> tunes;   ///< in log order
    std::map<Radio, MACAddress> bssids;
    std::map<Radio, std::vector<double>> pending; ///< probe times no frame has reached yet, ascending
    DeafWatch watch;
    std::vector<Deaf> deaf; ///< in the order found

    RecorderProbes() = default;
    // The "deaf ... state=probe" and "tune" lines of `log`; a line that does not read is skipped.
    RecorderProbes(std::string_view log, std::map<Radio, MACAddress> bssids);

    // Whether the log names a probe of `radio`: only then are its frames worth observing.
    bool hasProbes(Radio radio) const;
    // One fetched frame of `radio`: its record bytes (radiotap header, then the 802.11 frame) and
    // its capture time in seconds.
    void observe(Radio radio, std::string_view frame, double time);
    // Reads only the radiotap header and the first 16 bytes of the 802.11 header; every read is
    // bounded by the record.
    static Marks frameMarks(std::string_view frame);

    friend bool operator==(const RecorderProbes&, const RecorderProbes&) = default;
};

} // namespace veltrane
