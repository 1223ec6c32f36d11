/*
 * Runs tshark over a capture and counts, per transmitter and frame kind, which radiotap blocks,
 * PHY codes, frequencies and rates the frames carry and how often certain values are known. run
 * passes tshark's output chunk by chunk through a line splitter into a shared SurveyFill, which
 * parses each line and hands it to RadiotapSurvey::add. One mutex guards both the survey and the
 * first failure. The survey leaves run only after the splitter's remainder is added and tshark's
 * status and the stored failure are checked.
 */
#include "decode/survey/RadiotapSurvey.hpp"

#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "host/ProcessRunner.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

namespace veltrane {

std::string_view rawValue(RadiotapSurvey::Block block) {
    using B = RadiotapSurvey::Block;
    switch (block) {
    case B::legacy: return "legacy";
    case B::ht: return "ht";
    case B::vht: return "vht";
    case B::he: return "he";
    case B::usig: return "u-sig";
    case B::eht: return "eht";
    case B::none: return "none";
    }
    return "none";
}

// Inverts rawValue by searching allBlocks for an exact match: "u-sig" gives usig, while "usig"
// gives none. A block missing from allBlocks cannot be found here even if rawValue names it.
std::optional<RadiotapSurvey::Block> radiotapBlockFromRaw(std::string_view text) {
    for (const auto block : RadiotapSurvey::allBlocks)
        if (rawValue(block) == text) return block;
    return std::nullopt;
}

std::string_view rawValue(RadiotapSurvey::Value value) {
    using V = RadiotapSurvey::Value;
    switch (value) {
    case V::heMCS: return "he_mcs";
    case V::heNSS: return "he_nss";
    case V::heBandwidth: return "he_bw";
    case V::heGI: return "he_gi";
    case V::usigBandwidth: return "usig_bw";
    case V::ehtMCS: return "eht_mcs";
    case V::ehtNSS: return "eht_nss";
    case V::ehtGI: return "eht_gi";
    }
    return "he_mcs";
}

std::optional<RadiotapSurvey::Value> radiotapValueFromRaw(std::string_view text) {
    for (const auto value : RadiotapSurvey::allValues)
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

std::string_view RadiotapSurvey::phyName(std::int64_t code) {
    static constexpr std::array<std::string_view, 12> names{"fhss", "ir",  "dsss", "hr-dsss", "ofdm", "erp",
                                                            "ht",   "vht", "dmg",  "s1g",     "he",   "eht"};
    // Codes count from 1, so 1 is "fhss" and 12 is "eht"; 0 and anything past 12 become "?".
    if (code < 1 || code > 12) return "?";
    return names[static_cast<std::size_t>(code - 1)];
}

void RadiotapSurvey::add(const FieldsLine<RadiotapField>& line) {
    using F = RadiotapField;
    const auto at = [&line](F which) { return line[static_cast<std::size_t>(which)]; };
    const auto filled = [&at](F which) { return !at(which).empty(); };

    const std::int64_t typeSubtype = column::requiredInteger(line, F::typeSubtype);
    // The type sits above the four subtype bits: 40 (0x28) >> 4 is 2, a data frame.
    const std::int64_t type = typeSubtype >> 4;
    const Frame::Kind kind = type == 0   ? Frame::Kind::management
                             : type == 1 ? Frame::Kind::control
                             : type == 2 ? Frame::Kind::data
                                         : Frame::Kind::extension;

    auto transmitter = column::address(at(F::ta));
    // A control frame's transmitter may carry the group bit as bandwidth signalling.
    if (type == 1 && transmitter) transmitter = transmitter->individual();
    const auto receiver = column::address(at(F::ra));
    // With a client set, only frames it sent or received count. This comes before the first
    // counter changes, so other stations' frames leave no trace, not even in the total.
    if (client && transmitter != client && receiver != client) return;

    ++frames;
    Group& group = groups[Key{transmitter, kind}];
    ++group.frames;
    if (const auto frequency = column::integer(at(F::frequency))) ++group.frequencies[*frequency];
    // A frame without a PHY code is counted under 0, which phyName shows as "?". A missing
    // frequency, by contrast, adds no entry.
    ++group.phys[column::integer(at(F::phy)).value_or(0)];

    // One frame may carry several blocks and counts once for each, so the block counts of a group
    // can add up to more than its frames. Block::none counts only when no other block is present.
    std::vector<Block> carried;
    if (column::flag(at(F::legacyBlock))) carried.push_back(Block::legacy);
    if (filled(F::htBlock)) carried.push_back(Block::ht);
    if (filled(F::vhtBlock)) carried.push_back(Block::vht);
    if (filled(F::heBlock)) carried.push_back(Block::he);
    if (filled(F::usigBlock)) carried.push_back(Block::usig);
    if (filled(F::ehtBlock)) carried.push_back(Block::eht);
    if (carried.empty()) carried.push_back(Block::none);
    for (const auto block : carried) ++group.blocks[block];

    // A value that is neither known nor marked not known is left out of both counts, so known plus
    // notKnown may be less than the group's frames.
    const auto tally = [&group](Value value, bool known, bool notKnown) {
        if (known)
            ++group.values[value].known;
        else if (notKnown)
            ++group.values[value].notKnown;
    };
    const auto nsts = column::integer(at(F::heNSTS));
    const bool usigBandwidth = filled(F::usigBandwidth);
    const bool usigBandwidthKnown = column::flag(at(F::usigBandwidthKnown));
    tally(Value::heMCS, filled(F::heMCS), filled(F::heMCSNotKnown));
    // There is no separate not-known column for this value: an NSTS of 0 counts as not known, a
    // positive one as known, and an absent one not at all.
    tally(Value::heNSS, nsts && *nsts > 0, nsts && *nsts == 0);
    tally(Value::heBandwidth, filled(F::heBandwidthRU), filled(F::heBandwidthNotKnown));
    tally(Value::heGI, filled(F::heGI), filled(F::heGINotKnown));
    tally(Value::usigBandwidth, usigBandwidth && usigBandwidthKnown, usigBandwidth && !usigBandwidthKnown);
    tally(Value::ehtMCS, filled(F::ehtMCS), filled(F::ehtMCSNotKnown));
    tally(Value::ehtNSS, filled(F::ehtNSS), filled(F::ehtNSSNotKnown));
    tally(Value::ehtGI, filled(F::ehtGI), filled(F::ehtGINotKnown));

    if (const auto rate = RateInfo::fromRate(parseRate<RadiotapField>(line))) ++group.rates[*rate];
}

std::vector<std::pair<RadiotapSurvey::Key, RadiotapSurvey::Group>> RadiotapSurvey::sortedGroups() const {
    std::vector<std::pair<Key, Group>> sorted(groups.begin(), groups.end());
    // Busiest group first. Ties go to the lower address, an absent transmitter sorting as 0, and
    // then to the kind's raw value, so equal frame counts do not leave the order to chance.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.second.frames != b.second.frames) return a.second.frames > b.second.frames;
        const auto aAddress = a.first.transmitter ? a.first.transmitter->rawValue() : 0;
        const auto bAddress = b.first.transmitter ? b.first.transmitter->rawValue() : 0;
        if (aAddress != bAddress) return aAddress < bAddress;
        return rawValue(a.first.kind) < rawValue(b.first.kind);
    });
    return sorted;
}

namespace {

// The survey filled line by line as tshark prints, so that a long capture's lines are never held;
// the first line that does not parse (or is too long to read) is the run's failure.
struct SurveyFill {
    std::mutex mutex;
    RadiotapSurvey survey;
    std::exception_ptr failure;

    explicit SurveyFill(std::optional<MACAddress> client) : survey(client) {}

    // Called for each output chunk and once more for the remainder. Once a failure is stored,
    // later lines are skipped, so the first one is what run reports.
    void add(const std::vector<BoundedLineSplitter::Line>& lines, std::size_t longestLine) {
        std::lock_guard lock(mutex);
        for (const auto& line : lines) {
            if (failure) return;
            if (line.cut) {
                failure = std::make_exception_ptr(DecodeError::frameTooLong(longestLine, line.text));
                return;
            }
            try {
                survey.add(splitFieldsLine<RadiotapField>(line.text));
            } catch (const FrameParseError&) {
                // The loop goes on to the next line, where the failure check returns. Counts the
                // failed line may have left behind do not matter, since run throws instead of
                // returning the survey.
                failure = std::make_exception_ptr(DecodeError::unreadableLine(line.text));
            }
        }
    }
};

} // namespace

RadiotapSurvey RadiotapSurvey::run(const std::string& tsharkPath, Channel<std::string> pcap,
                                   std::optional<MACAddress> client, std::stop_token stop) {
    // A line of radiotap fields is some hundred bytes; the bound is the frame decoder's.
    constexpr std::size_t longestLine = 1024 * 1024;
    auto splitter = std::make_shared<BoundedLineSplitter>(longestLine);
    auto err = std::make_shared<DataBuffer>(keptTsharkErrorBytes);
    auto fill = std::make_shared<SurveyFill>(client);
    // Qualified because the member run hides the process runner's function of the same name.
    const int status = veltrane::run(
        tsharkPath, fieldsArguments<RadiotapField>(), std::move(pcap), tsharkEnvironment(),
        [splitter, fill](std::string_view chunk) { fill->add(splitter->feed(chunk), longestLine); },
        [err](std::string_view chunk) { err->appendWithin(chunk); }, stop);
    // Adds what the splitter still holds after the last chunk; this must come before the failure
    // check below, as that text may fail to parse too.
    fill->add(splitter->finish(), longestLine);
    // A bad exit status takes precedence over an unreadable line.
    if (status != 0) throw DecodeError::tsharkFailed(status, err->text());

    std::lock_guard lock(fill->mutex);
    if (fill->failure) std::rethrow_exception(fill->failure);
    // A member is not moved implicitly on return, so without std::move the whole survey would be
    // copied. The lock is held until the result has been built.
    return std::move(fill->survey);
}

} // namespace veltrane
