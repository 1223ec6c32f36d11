#pragma once

namespace veltrane {

// Where the capture sat relative to the client.
enum class CapturePlace { client, unknown };

struct CaptureSource {
    // What a capture source cannot tell or did not record.
    enum class Limit { radiotap, channel, signal, tsf, rates, drops, clock, place, hopped, interfaces, cutOff };
};

} // namespace veltrane
