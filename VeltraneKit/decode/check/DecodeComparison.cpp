/*
 * Compares two decoder outputs frame by frame and names the fields in which they differ. compare()
 * indexes the field lines and the management packets of both sides by frame number, then walks the
 * expected side and looks up its counterpart. Unequal lines are narrowed to columns by parsing
 * them again with one column exchanged; unequal bodies are narrowed to element fields by recording
 * what the decoder reads from each packet. Findings of both passes gather in one Differences
 * through note(), so a frame appears once in the result.
 */
#include "decode/check/DecodeComparison.hpp"

#include "decode/fields/FrameFields.hpp"
#include "decode/json/JSONNode.hpp"
#include "decode/json/JSONPacketSplitter.hpp"
#include "decode/management/ManagementDecoder.hpp"
#include "host/ProcessRunner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

namespace veltrane::DecodeCheck {

// The whole text must be a number that fits: "12" gives 12, while "12a", an empty text or an
// overflowing one gives none.
static std::optional<std::int64_t> decimalKey(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Keys each line by its first column or, when that is not a number, by its place among the
// non-empty lines, counted from 1. A later line with the same key replaces the earlier one.
std::map<std::int64_t, std::string> lines(std::string_view fields) {
    const std::string text = repairedUTF8(fields);
    std::map<std::int64_t, std::string> result;
    std::int64_t place = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto feed = text.find('\n', start);
        const auto line = std::string_view(text).substr(start, feed == std::string::npos ? std::string::npos : feed - start);
        // Going one past the size ends the loop; a start equal to the size still reads one last,
        // empty line, which is skipped.
        start = feed == std::string::npos ? text.size() + 1 : feed + 1;
        if (line.empty()) continue;
        ++place;
        const auto key = decimalKey(line.substr(0, line.find('\t')));
        result.insert_or_assign(key.value_or(place), std::string(line));
    }
    return result;
}

std::map<std::int64_t, Body> bodies(std::string_view management) {
    JSONPacketSplitter splitter;
    auto packets = splitter.feed(management);
    // Packets that finish() still hands over are compared too, after those from feed().
    for (auto& last : splitter.finish()) packets.push_back(std::move(last));
    std::map<std::int64_t, Body> result;
    for (auto& packet : packets) {
        try {
            auto frame = ManagementDecoder::parsePacket(packet);
            // The packet text is kept beside its body so that differingElementFields() can decode
            // it again; it is moved after parsing, which still needs it.
            result.insert_or_assign(frame.number, Body{std::move(frame.body), std::move(packet)});
        } catch (const std::exception&) {
            // A packet that does not read is not compared.
        }
    }
    return result;
}

// Makes a failed parse a value, so that sameParse() can compare lines that do not read.
static std::optional<Frame> parsed(std::string_view line) {
    try {
        return parseFrameLine(line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Two failures count as the same parse; a failure and a frame do not.
static bool sameParse(const std::optional<Frame>& a, const std::optional<Frame>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

// Keeps empty columns, so positions still match the field order: "a", two tabs and "b" give three
// pieces. The pieces are views into the line, which must outlive them.
static std::vector<std::string_view> pieces(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            result.push_back(line.substr(start));
            return result;
        }
        result.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

static std::string joined(const std::vector<std::string_view>& columns) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) line += '\t';
        line += columns[i];
    }
    return line;
}

// Gives none when both lines parse alike, even if their text differs, so a mere difference in
// spelling is not reported.
std::optional<std::vector<std::string>> differingColumns(std::string_view expected, std::string_view actual) {
    const auto expectedFrame = parsed(expected);
    if (sameParse(expectedFrame, parsed(actual))) return std::nullopt;

    const auto expectedPieces = pieces(expected);
    const auto actualPieces = pieces(actual);
    constexpr auto count = columnCount<FrameField>;
    // Without the full column count on both sides, positions cannot be matched to fields, so the
    // list as a whole is named.
    if (expectedPieces.size() != count || actualPieces.size() != count)
        return std::vector<std::string>{fmt::format("the field list ({} columns)", actualPieces.size())};

    std::vector<std::size_t> differing;
    for (std::size_t i = 0; i < count; ++i)
        if (expectedPieces[i] != actualPieces[i]) differing.push_back(i);

    std::vector<std::string> significant;
    for (const auto i : differing) {
        // Each trial is the expected line with a single column taken from the actual one. If
        // columns 3 and 7 differ in text but just 7 changes the parse, 7 alone is named.
        auto trial = expectedPieces;
        trial[i] = actualPieces[i];
        if (!sameParse(parsed(joined(trial)), expectedFrame))
            significant.emplace_back(fieldName(static_cast<FrameField>(i)));
    }
    if (!significant.empty()) return significant;
    // The parses differ only through several columns together: name them all.
    std::vector<std::string> all;
    for (const auto i : differing) all.emplace_back(fieldName(static_cast<FrameField>(i)));
    return all;
}

// Decodes the packet for the sake of its reads; the decoded frame is dropped. The binding lives in
// the inner block, so it has ended before the values are taken.
std::map<std::string, std::vector<std::vector<std::string>>> reads(std::string_view packet) {
    auto log = std::make_shared<ReadLog>();
    {
        ReadLog::Binding binding(log);
        try {
            ManagementDecoder::parsePacket(packet);
        } catch (const std::exception&) {
            // What was read before the failure still counts.
        }
    }
    return log->values();
}

std::vector<std::string> differingElementFields(std::string_view expected, std::string_view actual) {
    const auto before = reads(expected);
    const auto after = reads(actual);
    // A set, so the names come out sorted and without repeats.
    std::set<std::string> names;
    for (const auto& [name, values] : before) {
        const auto other = after.find(name);
        if (other == after.end() || other->second != values) names.insert(name);
    }
    // Names read from both packets were settled above; this adds those read from the actual packet
    // alone.
    for (const auto& [name, values] : after)
        if (!before.contains(name)) names.insert(name);
    return {names.begin(), names.end()};
}

void note(std::int64_t frame, const std::vector<std::string>& names, Differences& differences) {
    // Creates the entry even when there are no names, which is how a frame is marked as differing
    // without a field to blame.
    auto& list = differences[frame];
    for (const auto& name : names)
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

std::vector<Difference> compare(const Output& expected, const Output& actual) {
    Differences differences;

    const auto expectedLines = lines(expected.fields);
    const auto actualLines = lines(actual.fields);
    // The expected side leads: a frame it holds that the actual side lacks is noted without names.
    for (const auto& [frame, line] : expectedLines) {
        const auto other = actualLines.find(frame);
        if (other == actualLines.end()) {
            note(frame, {}, differences);
            continue;
        }
        if (auto names = differingColumns(line, other->second)) note(frame, *names, differences);
    }

    const auto expectedBodies = bodies(expected.management);
    const auto actualBodies = bodies(actual.management);
    for (const auto& [frame, body] : expectedBodies) {
        const auto other = actualBodies.find(frame);
        if (other == actualBodies.end()) {
            note(frame, {}, differences);
            continue;
        }
        // Equal bodies need no second decoding, which is done just for frames that differ.
        if (body.body == other->second.body) continue;
        // If the bodies differ but the recorded reads agree, the list is empty and the frame is
        // still reported.
        note(frame, differingElementFields(body.packet, other->second.packet), differences);
    }

    std::vector<Difference> result;
    for (auto& [frame, names] : differences) result.push_back(Difference{frame, std::move(names)});
    return result;
}

} // namespace veltrane::DecodeCheck
