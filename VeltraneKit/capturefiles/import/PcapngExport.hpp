#pragma once

// A recorded session's two classic pcap files as one pcapng: both radios merged in time order,
// stamped in this computer's time and each frame cut as frames leave the application. Built in
// memory and returned with the number every recorded frame got, by which the report names frames.

#include "decode/base/BaseValues.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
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

struct Pcapng {
    std::string bytes;
    PcapngResult result;
};

// Reads `folder`'s capA.pcap and capB.pcap (a missing one is skipped); `metadata` is the folder's
// session.json, none without one. Throws the error of reading or parsing a present pcap file
// (FileError::changed for one cut while it was read) and PcapngLimitError. Writes nothing.
Pcapng writePcapng(const std::filesystem::path& folder, const SessionMetadata* metadata);

// "capB: 5500 MHz, 80 MHz, center1 5530 MHz" of the radio's last tune; none without one.
std::optional<std::string> interfaceDescription(const SessionMetadata* metadata, Radio radio);
// The section comment: Mac time, what the timestamps rest on, and the tshark that recorded.
std::string sectionComment(const SessionMetadata* metadata, const ClockModel& clock);

} // namespace SessionExport
} // namespace veltrane
