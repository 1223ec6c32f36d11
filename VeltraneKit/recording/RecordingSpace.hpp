#pragma once

// The free space for a recording folder, which need not exist yet, and the advice when it is
// short. It refuses nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace veltrane::RecordingSpace {

// One hour of recording under load, in bytes; less free space than this is warned about.
inline constexpr std::int64_t hourUnderLoad = 12'000'000'000;

// The folder whose volume a path's free space is measured on: the path made absolute and
// standardised, then its nearest existing ancestor (the root at the latest).
std::filesystem::path measuredFolder(const std::filesystem::path& folder);
// The bytes an unprivileged user can still write on that volume; none when it cannot be told.
std::optional<std::int64_t> freeBytes(const std::filesystem::path& folder);
// "<free> free for the recording. An hour under load takes 12 GB", or none when the space is
// unknown or enough. A negative count reads as zero.
std::optional<std::string> warning(std::optional<std::int64_t> freeBytes);
// A byte count in decimal units (1 kB = 1000 bytes), rounded down so that it never reads more than
// it is: 11,999,999,999 reads "11.99 GB", 12,000,000,000 "12 GB", 0 "Zero bytes".
std::string bytesText(std::int64_t bytes);

} // namespace veltrane::RecordingSpace
