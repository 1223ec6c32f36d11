#include "analysis/FrameSummary.hpp"

#include "decode/Frame.hpp"

#include <algorithm>

namespace veltrane {

void FrameSummary::add(const Frame& frame) {
    frames += 1;
    switch (frame.kind()) {
    case Frame::Kind::management: management += 1; break;
    case Frame::Kind::control: control += 1; break;
    case Frame::Kind::data: data += 1; break;
    case Frame::Kind::extension: other += 1; break;
    }
    if (frame.retry) retries += 1;
    if (frame.kind() == Frame::Kind::data && frame.isProtected) protectedData += 1;
    if (frame.blockAckBitmap) blockAcks += 1;
    if (frame.eapol().eapolType) eapol += 1;
    if (frame.badFCS) badFCS += 1;
    firstTime = firstTime ? std::min(*firstTime, frame.time) : frame.time;
    lastTime = lastTime ? std::max(*lastTime, frame.time) : frame.time;
    if (frame.ta) transmitters.mutate()[*frame.ta] += 1;
}

bool operator==(const FrameSummary& a, const FrameSummary& b) {
    return a.frames == b.frames && a.management == b.management && a.control == b.control && a.data == b.data &&
           a.other == b.other && a.retries == b.retries && a.protectedData == b.protectedData &&
           a.blockAcks == b.blockAcks && a.eapol == b.eapol && a.badFCS == b.badFCS && a.firstTime == b.firstTime &&
           a.lastTime == b.lastTime && *a.transmitters == *b.transmitters;
}

} // namespace veltrane
