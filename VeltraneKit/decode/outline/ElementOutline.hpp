#pragma once

// One management frame's body as tshark dissects it, as a tree with the bytes behind each line:
// the frame is cut out of its radio's capture file as a one-frame pcap, tshark turns it into a PDML
// document restricted to the management body, and a streaming XML reader builds the nodes. rows()
// flattens the tree into the visible lines for a set of expanded nodes.
//
// Threads: load() blocks its caller; tshark's output is collected by the runner's reader threads
// and parsed afterwards on the caller's thread. An outline never changes once made and may be
// shared between threads.

#include "decode/base/FrameReference.hpp"
#include "host/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct ElementNode {
    std::int64_t id = 0;              // the order in which its PDML element started, from 0
    std::string text;                 // showname, else show, else empty
    std::optional<std::string> field; // tshark's field or protocol name, when not empty
    std::vector<std::uint8_t> bytes;  // the bytes it covers; may be empty
    std::optional<std::int64_t> offset; // where `bytes` start in the frame; absent when not from the frame
    std::vector<ElementNode> children;

    friend bool operator==(const ElementNode&, const ElementNode&) = default;
};

class ElementOutlineError : public Error {
public:
    enum class Kind { notInRecording, unreadable, tooLarge };

    // "Frame 12 is not in capB.pcap."
    static ElementOutlineError notInRecording(FrameReference frame);
    // "tshark's details of frame 12 could not be read."
    static ElementOutlineError unreadable(FrameReference frame);
    // "tshark's details of frame 12 are too large to read here." (more than longestDetails)
    static ElementOutlineError tooLarge(FrameReference frame);

    Kind kind() const noexcept { return kind_; }
    const FrameReference& frame() const noexcept { return frame_; }

    friend bool operator==(const ElementOutlineError& a, const ElementOutlineError& b) {
        return a.kind_ == b.kind_ && a.frame_ == b.frame_;
    }

private:
    ElementOutlineError(Kind kind, FrameReference frame, std::string message);
    Kind kind_;
    FrameReference frame_;
};

class ElementOutline final {
public:
    struct Row {
        std::int64_t id = 0;
        std::string text;
        std::int64_t depth = 0;
        bool hasChildren = false;
        std::vector<std::uint8_t> bytes;
        std::optional<std::int64_t> offset;

        // "0a ff": each byte as two lower-case hexadecimal digits, separated by single spaces.
        std::string hex() const;

        friend bool operator==(const Row&, const Row&) = default;
    };

    // What the PDML reader made of tshark's output.
    struct Parsed {
        std::string title;
        std::vector<ElementNode> nodes;
    };

    ElementOutline(FrameReference frame, std::string title, std::vector<ElementNode> nodes);

    const FrameReference& frame() const { return frame_; }
    const std::string& title() const { return title_; }
    const std::vector<ElementNode>& nodes() const { return nodes_; }

    // Reads frame `frame.number` of `captureFile` (that radio's classic pcap file) and has tshark
    // at `tsharkPath` dissect it. Throws FileError, PcapError and CancellationError of
    // PcapFile::record, ElementOutlineError (tooLarge past longestDetails of output), the
    // runner's launch error and DecodeError::tsharkFailed. A stop request terminates tshark.
    static std::shared_ptr<const ElementOutline> load(FrameReference frame, const std::filesystem::path& captureFile,
                                                      const std::string& tsharkPath, std::stop_token stop = {});

    // The nodes of tshark's PDML output, the frame's captured bytes being the first byte source;
    // none when the document is not well-formed XML. Output before "<pdml" is skipped.
    static std::optional<Parsed> parsePDML(std::string_view output, std::vector<std::uint8_t> frameBytes);

    // The visible lines: the top-level nodes, and the children of each expanded node whose
    // ancestors are all expanded.
    std::vector<Row> rows(const std::set<std::int64_t>& expanded) const;

    // The most of tshark's PDML kept for one frame: some hundred KiB for a frame full of elements,
    // far more only for a frame made to blow it up.
    static constexpr std::size_t longestDetails = 64 * 1024 * 1024;

    // The arguments of tshark's run: the capture from standard input, PDML of the management body.
    static const std::vector<std::string>& arguments();

private:
    FrameReference frame_;
    std::string title_;
    std::vector<ElementNode> nodes_;
};

} // namespace veltrane
