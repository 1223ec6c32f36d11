#include "analysis/BlockAckCounts.hpp"

#include <algorithm>

namespace veltrane {

// Two's-complement wrap-around, defined for every value.
static std::int64_t wrappingAdd(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

static std::int64_t wrappingSubtract(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}

// Operations come as lambdas, each its own type, so that they inline; the two functions share one
// pointer type, and through it every field was an indirect call.
template <class Operation>
static void fieldByField(BlockAckCounts& a, const BlockAckCounts& b, Operation op) {
    a.blockAcks = op(a.blockAcks, b.blockAcks);
    a.delivered = op(a.delivered, b.delivered);
    a.failed = op(a.failed, b.failed);
    a.confirmedByRetry = op(a.confirmedByRetry, b.confirmedByRetry);
    a.empty = op(a.empty, b.empty);
    a.captured = op(a.captured, b.captured);
    a.givenUp = op(a.givenUp, b.givenUp);
    a.flushed = op(a.flushed, b.flushed);
    a.tailLost = op(a.tailLost, b.tailLost);
}

BlockAckCounts& BlockAckCounts::operator+=(const BlockAckCounts& other) {
    fieldByField(*this, other, [](std::int64_t a, std::int64_t b) { return wrappingAdd(a, b); });
    return *this;
}

BlockAckCounts& BlockAckCounts::operator-=(const BlockAckCounts& other) {
    fieldByField(*this, other, [](std::int64_t a, std::int64_t b) { return wrappingSubtract(a, b); });
    return *this;
}

// The sum of two counts as a double, so that neither a share nor its test can overflow.
static double sum(std::int64_t a, std::int64_t b) { return static_cast<double>(a) + static_cast<double>(b); }

std::optional<double> BlockAckCounts::captureShare() const {
    if (delivered <= 0) return std::nullopt;
    return static_cast<double>(captured) / static_cast<double>(delivered);
}

std::optional<double> BlockAckCounts::tailLostShare() const {
    const auto settled = sum(delivered, failed);
    if (settled <= 0) return std::nullopt;
    return static_cast<double>(tailLost) / settled;
}

BlockAckCounts::Result BlockAckCounts::result(std::int64_t minimumBlockAcks, std::int64_t minimumMPDUs,
                                              std::int64_t minimumGivenUp, bool withoutGivenUp) const {
    const auto settled = sum(delivered, failed);
    const auto mpdus = static_cast<double>(std::max<std::int64_t>(minimumMPDUs, 1));
    const bool enoughGivenUp = !withoutGivenUp && (minimumGivenUp > 0 ? givenUp >= minimumGivenUp : givenUp > 0);
    // settled >= 1 on either path while counts stay consistent (givenUp <= failed); the check
    // keeps corrupt counts from dividing by zero.
    if (((blockAcks >= minimumBlockAcks && settled >= mpdus) || enoughGivenUp) && settled > 0)
        return Result::rate(static_cast<double>(delivered) / settled);
    return Result::tooLittleTraffic();
}

std::optional<double> WakeBurst::lossShare() const {
    const auto settled = sum(delivered, failed);
    if (settled <= 0) return std::nullopt;
    return static_cast<double>(failed) / settled;
}

} // namespace veltrane
