#include "recording/RecordingSpace.hpp"

#include <fmt/format.h>

#include <sys/statvfs.h>

#include <array>
#include <limits>
#include <system_error>

namespace veltrane::RecordingSpace {

namespace fs = std::filesystem;

fs::path measuredFolder(const fs::path& folder) {
    std::error_code error;
    auto path = fs::absolute(folder, error);
    if (error) path = folder;
    path = path.lexically_normal();
    if (path.has_filename() == false && path != path.root_path()) path = path.parent_path();
    while (!fs::exists(fs::symlink_status(path, error)) && path.has_relative_path()) path = path.parent_path();
    return path;
}

std::optional<std::int64_t> freeBytes(const fs::path& folder) {
    struct statvfs volume {};
    if (::statvfs(measuredFolder(folder).c_str(), &volume) != 0) return std::nullopt;
    // f_bavail, not f_bfree: the blocks kept for root are no room for the user's recording.
    const auto blocks = static_cast<unsigned long long>(volume.f_bavail);
    const auto size = static_cast<unsigned long long>(volume.f_frsize);
    constexpr auto largest = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (size != 0 && blocks > largest / size) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * size);
}

std::optional<std::string> warning(std::optional<std::int64_t> free) {
    if (!free || *free >= hourUnderLoad) return std::nullopt;
    return bytesText(*free < 0 ? 0 : *free) + " free for the recording. An hour under load takes " +
           bytesText(hourUnderLoad);
}

std::string bytesText(std::int64_t bytes) {
    if (bytes == 0) return "Zero bytes";
    if (bytes < 0) {
        // The magnitude of the smallest value does not fit; one byte less reads the same.
        return "-" + bytesText(bytes == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                                                    : -bytes);
    }
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units{
        {{"kB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    std::size_t unit = 0;
    std::uint64_t scale = 1000;
    while (unit + 1 < units.size() && static_cast<std::uint64_t>(bytes) / scale >= 1000) {
        scale *= 1000;
        ++unit;
    }
    // Whole numbers of the last shown digit, counted down, so that a count never reads as the
    // next step up.
    std::uint64_t step = scale;
    for (int k = 0; k < units[unit].decimals; ++k) step /= 10;
    const auto steps = static_cast<std::uint64_t>(bytes) / step;
    std::uint64_t per = 1;
    for (int k = 0; k < units[unit].decimals; ++k) per *= 10;
    const auto whole = steps / per;
    auto fraction = steps % per;
    int digits = units[unit].decimals;
    while (digits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    // Below 1000 of the unit, so en_US needs no group separator.
    if (digits == 0) return fmt::format("{} {}", whole, units[unit].name);
    return fmt::format("{}.{:0{}} {}", whole, fraction, digits, units[unit].name);
}

} // namespace veltrane::RecordingSpace
