#pragma once

// A recorded session's two classic pcap files as one pcapng: both radios merged in time order,
// stamped in this computer's time and each frame cut as frames leave the application, with the
// number every recorded frame got, by which the report names frames. Made ready first, and its
// bytes made a piece at a time as they are written, so that a long recording's pcapng is never
// held whole; or built in memory.

#include "decode/base/BaseValues.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrane {

struct SessionMetadata;
class ClockModel;

namespace SessionExport {

struct PcapngResult {
    std::int64_t frames = 0;    // written
    std::int64_t shortened = 0; // of those, written with fewer bytes than captured
    std::int64_t left = 0;      // left out: too short to decide what to keep
    // After an export, for each radio whose file holds a record, each record's number in the
    // pcapng (from 1) in file order, 0 when left out; present, maybe empty, after any export and
    // absent for a report made without one.
    std::optional<std::map<Radio, std::vector<std::int64_t>>> numbers;
    friend bool operator==(const PcapngResult&, const PcapngResult&) = default;
};

// The bytes of one pcapng file: held, or made from a recording's mapped pcap files as they are
// asked for, in pieces of about a megabyte. Copies share what they are made from, which changes
// no more: any thread may ask for the bytes.
class PcapngContent {
public:
    using Sink = std::function<void(std::string_view)>;

    PcapngContent() = default;
    PcapngContent(std::string bytes) : made_(std::move(bytes)) {}
    PcapngContent(const char* bytes) : made_(std::string(bytes)) {}

    std::uint64_t size() const;
    // Hands the bytes to `sink` in order, a bounded piece at a time. Throws FileError::changed when
    // a pcap file it is made from was cut or rewritten since it was made ready, and what `sink` throws.
    void writeTo(const Sink& sink) const;
    // Whether both are the same bytes, compared piece by piece; two made from different
    // recordings are compared with one of them held whole.
    friend bool operator==(const PcapngContent& a, const PcapngContent& b);

    // The mapped files and the order of their frames, as preparePcapng makes them.
    struct Recording;
    explicit PcapngContent(std::shared_ptr<const Recording> recording) : made_(std::move(recording)) {}

private:
    std::variant<std::string, std::shared_ptr<const Recording>> made_;
};

struct PreparedPcapng {
    PcapngContent content;
    PcapngResult result;
};

struct Pcapng {
    std::string bytes;
    PcapngResult result;
};

// Reads `folder`'s capA.pcap and capB.pcap (a missing one is skipped), keeps them mapped, orders
// their frames and counts what the pcapng will hold; `metadata` is the folder's session.json, none
// without one. Throws the error of reading or parsing a present pcap file (FileError::changed for
// one cut while it was read) and PcapngLimitError. Writes nothing.
PreparedPcapng preparePcapng(const std::filesystem::path& folder, const SessionMetadata* metadata);

// preparePcapng, with the bytes built in memory. Throws what it throws.
Pcapng writePcapng(const std::filesystem::path& folder, const SessionMetadata* metadata);

// "capB: 5500 MHz, 80 MHz, center1 5530 MHz" of the radio's last tune; none without one.
std::optional<std::string> interfaceDescription(const SessionMetadata* metadata, Radio radio);
// The section comment: Mac time, what the timestamps rest on, and the tshark that recorded.
std::string sectionComment(const SessionMetadata* metadata, const ClockModel& clock);

} // namespace SessionExport
} // namespace veltrane
