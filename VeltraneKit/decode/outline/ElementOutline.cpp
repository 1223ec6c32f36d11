/*
 * Turns one captured frame into a tree of its 802.11 management fields, which can be flattened
 * into rows for display. load() cuts the frame's record out of a capture file, pipes it through
 * tshark and passes the PDML that comes back to parsePDML(). There expat drives a PDMLReader,
 * whose two stacks follow the nesting of the elements and the bytes their positions refer to. The
 * finished outline hands out rows() for whichever node ids the caller has expanded.
 */
#include "decode/outline/ElementOutline.hpp"

#include "decode/DecodeError.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/json/JSONNode.hpp"
#include "capturefiles/PcapFile.hpp"
#include "host/Channel.hpp"
#include "host/ProcessRunner.hpp"

#include <expat.h>
#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <map>

namespace veltrane {

ElementOutlineError::ElementOutlineError(Kind kind, FrameReference frame, std::string message)
    : Error(std::move(message)), kind_(kind), frame_(frame) {}

ElementOutlineError ElementOutlineError::notInRecording(FrameReference frame) {
    return {Kind::notInRecording, frame, fmt::format("Frame {} is not in {}.pcap.", frame.number, rawValue(frame.radio))};
}

ElementOutlineError ElementOutlineError::unreadable(FrameReference frame) {
    return {Kind::unreadable, frame, fmt::format("tshark's details of frame {} could not be read.", frame.number)};
}

ElementOutlineError ElementOutlineError::tooLarge(FrameReference frame) {
    return {Kind::tooLarge, frame, fmt::format("tshark's details of frame {} are too large to read here.", frame.number)};
}

ElementOutline::ElementOutline(FrameReference frame, std::string title, std::vector<ElementNode> nodes)
    : frame_(frame), title_(std::move(title)), nodes_(std::move(nodes)) {}

// Two lowercase digits per byte, so the bytes 10 and 255 give "0a ff"; no bytes give an empty
// string.
std::string ElementOutline::Row::hex() const {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) text += ' ';
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

// "-r -" makes tshark read the capture from standard input, where load() sends it; "-n" turns name
// resolution off.
const std::vector<std::string>& ElementOutline::arguments() {
    static const std::vector<std::string> arguments{"-n", "-r", "-", "-T", "pdml", "-J", "wlan.mgt"};
    return arguments;
}

namespace {

using ByteList = std::vector<std::uint8_t>;

// Follows the PDML document's element starts and ends; the management body's fields become nodes.
class PDMLReader {
public:
    struct Source {
        ByteList bytes;
        bool isRecord = false; // the frame's own bytes: positions in them are offsets in the frame
    };

    explicit PDMLReader(ByteList frameBytes) { sources_.push_back({std::move(frameBytes), true}); }

    void start(std::string_view name, const char** attributes) {
        if (name != "proto" && name != "field") return;
        // The views point into memory that expat keeps valid only during this callback, so
        // whatever a node keeps is copied into strings.
        std::map<std::string_view, std::string_view> attrs;
        for (auto a = attributes; a[0] && a[1]; a += 2) attrs.emplace(a[0], a[1]);
        const auto attribute = [&attrs](std::string_view key) -> std::optional<std::string_view> {
            const auto found = attrs.find(key);
            if (found == attrs.end()) return std::nullopt;
            return found->second;
        };

        if (!inBody_) {
            if (name != "proto") return;
            const auto protoName = attribute("name");
            if (protoName == "wlan") {
                if (const auto showname = attribute("showname")) title_ = titleFrom(*showname);
            } else if (protoName == "wlan.mgt") {
                // The wlan.mgt proto itself is never pushed on open_. end() therefore knows its
                // closing tag by finding open_ empty.
                inBody_ = true;
            }
            return;
        }

        const Source current = sources_.back();
        bool insideHidden = false;
        for (const auto& entry : open_) insideHidden = insideHidden || !entry;
        // A hidden element and everything below it become empty entries. They are still pushed on
        // both stacks, because each of their end tags pops one entry from both.
        if (attribute("hide") == "yes" || insideHidden) {
            open_.emplace_back(std::nullopt);
            sources_.push_back(current);
            return;
        }

        const auto pos = integerAttribute(attribute("pos"));
        const auto size = integerAttribute(attribute("size"));
        std::optional<ByteList> slice;
        // A position counts from the start of the current source, not of the parent's slice: pos
        // 38 and size 8 take bytes 38 to 45 of the frame. A range that leaves the source gives no
        // slice. Both numbers are known to be non-negative before the casts, so their unsigned sum
        // cannot wrap.
        if (pos >= 0 && size > 0 && static_cast<std::uint64_t>(pos) + static_cast<std::uint64_t>(size) <= current.bytes.size())
            slice = ByteList(current.bytes.begin() + pos, current.bytes.begin() + pos + size);

        ElementNode node;
        // Numbers follow document order. Elements that end() later dissolves have used one up too,
        // so ids are unique but may have gaps.
        node.id = next_++;
        if (const auto showname = attribute("showname"))
            node.text = std::string(*showname);
        else if (const auto show = attribute("show"))
            node.text = std::string(*show);
        if (const auto field = attribute("name"); field && !field->empty()) node.field = std::string(*field);
        Source children = current;
        if (slice) {
            node.bytes = *slice;
            if (current.isRecord) node.offset = pos;
        }

        // tshark's own value of the field wins over the frame's bytes when they disagree (a field
        // of decrypted or reassembled data): its children are then cut from that value.
        auto value = attribute("unmaskedvalue");
        // For a bit field, value holds the masked number and unmaskedvalue the whole bytes.
        // Comparing the masked number with the frame's bytes could make a mere flag look like data
        // from elsewhere.
        if (!value) value = attribute("value");
        if (value) {
            // The value counts only when its length matches the declared size: with size 6, a
            // value of 5 bytes is ignored and the slice stays.
            if (const auto decoded = JSONNode::parseBytes(*value);
                decoded && size != 0 && static_cast<std::int64_t>(decoded->size()) == size) {
                ByteList valueBytes(decoded->begin(), decoded->end());
                if (!slice || *slice != valueBytes) {
                    node.bytes = valueBytes;
                    node.offset = std::nullopt;
                    // Descendants inherit this source, and since it is not the record, none of
                    // them gets an offset in the frame.
                    children = Source{std::move(valueBytes), false};
                }
            }
        }
        open_.emplace_back(std::move(node));
        sources_.push_back(std::move(children));
    }

    // A node is attached to its parent only here, when its own children are complete.
    void end(std::string_view name) {
        if (!inBody_ || (name != "proto" && name != "field")) return;
        if (open_.empty()) {
            inBody_ = false;
            return;
        }
        auto entry = std::move(open_.back());
        open_.pop_back();
        sources_.pop_back();
        if (!entry) return;

        // The wrapper around the tagged parameters and elements without text add no level of their
        // own: their children move up into the parent's list, in order, and the wrapper's id and
        // bytes are dropped.
        std::vector<ElementNode> contribution;
        if (entry->field == "wlan.tagged.all" || entry->text.empty())
            contribution = std::move(entry->children);
        else
            contribution.push_back(std::move(*entry));

        if (!open_.empty() && !open_.back()) return; // inside a hidden element
        auto& target = open_.empty() ? nodes_ : open_.back()->children;
        for (auto& node : contribution) target.push_back(std::move(node));
    }

    // Moves the title and nodes out, so the reader is spent afterwards.
    ElementOutline::Parsed result() && { return {std::move(title_), std::move(nodes_)}; }

private:
    // Missing, malformed or out-of-range text gives 0, and a size of 0 yields no slice. from_chars
    // takes no plus sign, so it is removed first: "+12" gives 12, while "12x" gives 0.
    static std::int64_t integerAttribute(std::optional<std::string_view> text) {
        if (!text || text->empty()) return 0;
        std::string_view digits = *text;
        if (digits.front() == '+') digits.remove_prefix(1);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 0;
        return value;
    }

    // "IEEE 802.11 Probe Response, Flags: ........C" gives "Probe Response".
    static std::string titleFrom(std::string_view showname) {
        // Split once at the first comma; the first piece that is not empty is the title.
        std::string_view title = showname;
        if (const auto comma = showname.find(','); comma != std::string_view::npos)
            title = comma > 0 ? showname.substr(0, comma) : showname.substr(comma + 1);
        // Reached with nothing left for a showname of just ",", which then stands as the title
        // itself.
        if (title.empty()) title = showname;
        if (title.starts_with("IEEE 802.11 ")) title.remove_prefix(12);
        // "IEEE 802.11 Beacon frame, Flags: ........C" ends up as "Beacon".
        if (title.ends_with(" frame")) title.remove_suffix(6);
        return std::string(title);
    }

    // Stays when no wlan proto with a showname comes before the management body.
    std::string title_ = "Frame";
    std::vector<ElementNode> nodes_;
    // One entry per element open inside the body, empty for a hidden one.
    std::vector<std::optional<ElementNode>> open_;
    // The frame's bytes at the bottom, then one source per entry of open_, so back() is valid at
    // any depth. The two stacks must be pushed and popped together.
    std::vector<Source> sources_;
    bool inBody_ = false;
    std::int64_t next_ = 0;
};

} // namespace

std::optional<ElementOutline::Parsed> ElementOutline::parsePDML(std::string_view output, std::vector<std::uint8_t> frameBytes) {
    // Drops whatever precedes the root element, the XML declaration included; expat then reads the
    // text as UTF-8, its default.
    if (const auto start = output.find("<pdml"); start != std::string_view::npos) output.remove_prefix(start);
    PDMLReader reader(std::move(frameBytes));
    const auto parser = XML_ParserCreate(nullptr);
    if (!parser) return std::nullopt;
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            static_cast<PDMLReader*>(data)->start(name, attributes);
        },
        [](void* data, const XML_Char* name) { static_cast<PDMLReader*>(data)->end(name); });
    bool parsed = true;
    // expat takes an int length: feed long documents in pieces.
    constexpr std::size_t piece = 1 << 30;
    // The body runs once even for empty output, so that expat gets its final call and reports the
    // missing root element as an error.
    do {
        const auto size = std::min(output.size(), piece);
        const bool last = size == output.size();
        parsed = XML_Parse(parser, output.data(), static_cast<int>(size), last ? 1 : 0) == XML_STATUS_OK;
        output.remove_prefix(size);
    } while (parsed && !output.empty());
    XML_ParserFree(parser);
    // A document that breaks off gives no result, even if some nodes were already built.
    if (!parsed) return std::nullopt;
    return std::move(reader).result();
}

std::shared_ptr<const ElementOutline> ElementOutline::load(FrameReference frame, const std::filesystem::path& captureFile,
                                                           const std::string& tsharkPath, std::stop_token stop) {
    auto cut = PcapFile::record(frame.number, captureFile, stop);
    if (!cut) throw ElementOutlineError::notInRecording(frame);

    Channel<std::string> input;
    input.send(std::move(cut->pcap));
    // The whole input is queued and closed before tshark starts, so it meets the end of the
    // capture right after this one record.
    input.finish();
    auto out = std::make_shared<DataBuffer>(longestDetails);
    auto err = std::make_shared<DataBuffer>(keptTsharkErrorBytes);
    int status = 0;
    try {
        status = run(
            tsharkPath, arguments(), input, tsharkEnvironment(), [out](std::string_view chunk) { out->append(chunk); },
            [err](std::string_view chunk) { err->appendWithin(chunk); }, stop);
    } catch (const OutputLimitError&) {
        throw ElementOutlineError::tooLarge(frame);
    }
    // Checked before parsing, so that a failed run is reported with tshark's own error text and
    // not as unreadable details.
    if (status != 0) throw DecodeError::tsharkFailed(status, repairedUTF8(err->bytes()));

    auto parsed = parsePDML(out->bytes(), ByteList(cut->bytes.begin(), cut->bytes.end()));
    if (!parsed) throw ElementOutlineError::unreadable(frame);
    return std::make_shared<const ElementOutline>(frame, std::move(parsed->title), std::move(parsed->nodes));
}

static void addRows(const std::vector<ElementNode>& nodes, std::int64_t depth, const std::set<std::int64_t>& expanded,
                    std::vector<ElementOutline::Row>& rows) {
    for (const auto& node : nodes) {
        rows.push_back({node.id, node.text, depth, !node.children.empty(), node.bytes, node.offset});
        // Only expanded nodes are descended into. With node 0 holding 1 and node 1 holding 2, the
        // set {0} gives rows 0 and 1 at depths 0 and 1; the set {1} gives row 0 alone, since its
        // parent is closed.
        if (expanded.contains(node.id)) addRows(node.children, depth + 1, expanded, rows);
    }
}

std::vector<ElementOutline::Row> ElementOutline::rows(const std::set<std::int64_t>& expanded) const {
    std::vector<Row> rows;
    addRows(nodes_, 0, expanded, rows);
    return rows;
}

} // namespace veltrane
