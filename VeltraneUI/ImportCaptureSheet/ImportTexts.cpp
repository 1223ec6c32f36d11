/*
 * Turns what is known about a capture file, and how far its import has come, into the English text
 * shown to the user. Most functions read a `CaptureInventory` and return finished lines, with an
 * empty optional or vector where there is nothing to say. Small helpers supply the shared wording
 * for frame counts, interface names, resolutions and dates, so a change to one shows up in several
 * sentences. No state is kept between calls, so the functions can be called in any order.
 */
#include "ImportTexts.hpp"

#include "capturefiles/import/CaptureImportPass.hpp"
#include "host/IsolatedText.hpp"
#include "host/Notation.hpp"

#include <cmath>
#include "snapshot/Format.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace veltrane {

namespace {
// Stands for a value that is missing. It is built during static initialization, so other files'
// static initializers must not call functions that use it.
const std::string dash = "\u2013";
}

// Raises only a to f, without regard to the locale; digits and separators pass through unchanged.
std::string addressText(MACAddress address) {
    auto text = address.description();
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'f' ? char(c - 'a' + 'A') : c; });
    return text;
}

std::string inventorySummary(const CaptureInventory& inventory) {
    std::string format(rawValue(inventory.format));
    // The tool and an interface's name are the file's words, before ours.
    if (inventory.tool) format += " from " + isolated(*inventory.tool);
    // Only wireless interfaces count: a file with one wireless and one wired interface reads "1
    // interface".
    const auto wireless = std::count_if(inventory.interfaces.begin(), inventory.interfaces.end(),
                                        [](const CaptureInventory::Interface& i) { return i.isWireless; });
    const std::string interfaces = wireless == 1 ? "1 interface" : std::to_string(wireless) + " interfaces";
    const std::string dot = " \u00B7 ";
    return format + dot + Format::integer(inventory.frames) + " frames" + dot + Notation::duration(inventory.duration()) +
           dot + interfaces;
}

namespace {

// Only 1 takes the singular, so zero reads "0 frames".
std::string framesText(std::int64_t n) { return Format::integer(n) + (n == 1 ? " frame" : " frames"); }

// 1/10^n s as words, 1/2^n s as a fraction.
std::string resolutionText(std::uint64_t ticks) {
    // Ticks per second, matched exactly: 1'000 gives "milliseconds", while 10'000, though a power
    // of ten, falls through to "units of 1/10000 s".
    switch (ticks) {
    case 1: return "seconds";
    case 1'000: return "milliseconds";
    case 1'000'000: return "microseconds";
    case 1'000'000'000: return "nanoseconds";
    default: break;
    }
    return fmt::format("units of 1/{} s", ticks);
}

// `shownText` runs first, on the file's own characters, so a line break inside a name becomes a
// visible mark and the sentence stays on one line.
std::string interfaceName(const CaptureInventory::Interface& interface) {
    auto text = fmt::format("Interface {}", interface.id);
    if (interface.name) text += " (" + isolated(shownText(*interface.name)) + ")";
    return text;
}

// "55 years", "3 days", "4 h 10 min".
std::string distanceText(double seconds) {
    // Years and days start at two, so the plural is always right; 1.9 days goes to
    // `Notation::duration`. The explicit floor is needed because `{:.0f}` rounds: 2.9 years must
    // read "2 years".
    constexpr double day = 86'400, year = 365.2425 * day;
    if (seconds >= 2 * year) return fmt::format("{:.0f} years", std::floor(seconds / year));
    if (seconds >= 2 * day) return fmt::format("{:.0f} days", std::floor(seconds / day));
    return Notation::duration(seconds);
}

// Days since 1970 to a civil date (proleptic Gregorian).
void civil(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Moves day 0 to 1 March of year 0. With years starting in March, the leap day comes last and
    // cannot shift the months before it. Day 0 of 1970 becomes 719'468, which is era 4, day
    // 135'080, year 369 of the era, day 306 of that year, and so 1 January 1970.
    days += 719'468;
    // Integer division truncates toward zero, so negative days are first lowered to make it round
    // down. Otherwise `dayOfEra` would be negative before its cast to unsigned.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146'097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146'096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March as 0; each run of five from there has 153 days. Values 10 and 11
    // are January and February, which belong to the next civil year, hence the 1 added below.
    const unsigned m = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * m + 2) / 5 + 1;
    month = m < 10 ? m + 3 : m - 9;
    year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace

// Rounds down to whole days, so times before 1970 work too: -100'000 s is day -2 with 72'800 s
// left, giving 1969-12-30 20:13:20 UTC.
std::string fileDateText(double seconds) {
    if (!std::isfinite(seconds)) return dash;
    constexpr double day = 86'400;
    // Handled before the cast to `int64_t`, which is undefined for a double out of its range. The
    // year comes from the mean year length, which is close enough at this distance.
    if (std::fabs(seconds) > 1e15) {
        const double year = std::floor(1970 + seconds / (365.2425 * day));
        return fmt::format("the year {:.0f}", year);
    }
    const auto days = static_cast<std::int64_t>(std::floor(seconds / day));
    std::int64_t year = 0;
    unsigned month = 0, dayOfMonth = 0;
    civil(days, year, month, dayOfMonth);
    // Keep the opening words "the year" here and above: `dateWords` tests for them to choose
    // between "in" and "at".
    if (year < 1 || year > 9999) return "the year " + std::to_string(year);
    const auto within = static_cast<std::int64_t>(std::floor(seconds - static_cast<double>(days) * day));
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} UTC", year, month, dayOfMonth, within / 3600,
                       within / 60 % 60, within % 60);
}

namespace {
// "in the year 55840", "at 1969-12-30 20:13:20 UTC".
std::string dateWords(double seconds) {
    const auto date = fileDateText(seconds);
    return (date.starts_with("the year") ? "in " : "at ") + date;
}
} // namespace

std::vector<std::string> timeLines(const CaptureInventory& inventory) {
    std::vector<std::string> lines;
    if (inventory.damagedTimes > 0)
        lines.push_back(framesText(inventory.damagedTimes) +
                        (inventory.damagedTimes == 1 ? " has a damaged time and is" : " have a damaged time and are") +
                        " left out.");
    for (const auto& interface : inventory.interfaces)
        if (interface.readAsNanoseconds)
            lines.push_back(fmt::format("{} declares microseconds, which date its frames {}: they are read as "
                                        "nanoseconds.",
                                        interfaceName(interface), dateWords(interface.declaredSeconds)));
    if (inventory.unheld.frames > 0) {
        const auto& unheld = inventory.unheld;
        std::string declared;
        // Used as a position in the list, not as an interface id. A negative value turns huge in
        // this cast and so fails the range test below.
        const auto at = static_cast<std::size_t>(unheld.interface);
        if (inventory.format == CaptureFile::Format::pcap || at >= inventory.interfaces.size()) {
            // Without any interface to ask, microseconds are assumed.
            const auto ticks = inventory.interfaces.empty() ? std::uint64_t{1'000'000} : inventory.interfaces.front().ticks;
            declared = "the file declares " + resolutionText(ticks);
        } else {
            const auto& interface = inventory.interfaces[at];
            declared = fmt::format("{} declares {}", interfaceName(interface), resolutionText(interface.ticks));
            if (interface.offset != 0) declared += fmt::format(" and an offset of {} s", interface.offset);
        }
        lines.push_back(fmt::format("{} {} a time no recording holds and {} left out: {}, which dates {} {}.",
                                    framesText(unheld.frames), unheld.frames == 1 ? "has" : "have",
                                    unheld.frames == 1 ? "is" : "are", declared,
                                    unheld.frames == 1 ? "it" : "the first of them", dateWords(unheld.seconds)));
    }
    return lines;
}

// Words for the offer to leave out the stretch of frames that `apart()` finds, or nothing when it
// finds none.
std::optional<std::string> apartText(const CaptureInventory& inventory, std::string_view zone) {
    const auto apart = inventory.apart();
    if (!apart) return std::nullopt;
    std::int64_t others = 0;
    double nearest = std::numeric_limits<double>::infinity();
    bool before = true;
    for (const auto& stretch : inventory.stretches) {
        if (stretch == *apart) continue;
        others += stretch.frames;
        // The gap between the facing ends of two stretches. With the one apart at 100 to 200 and
        // others at 50 to 90 and 500 to 900, the gaps are 10 and 300; the first wins, so the text
        // says "after".
        const double distance = stretch.first > apart->last ? stretch.first - apart->last : apart->first - stretch.last;
        if (distance < nearest) nearest = distance, before = stretch.first > apart->last;
    }
    // Relies on the timestamp starting with a ten-character date, one separator and the time to
    // the second, 19 characters in all; the cuts at 10 and 11 below depend on the same layout.
    const auto shown = [&](double t) { return Format::timestamp(zone, t).substr(0, 19); };
    const auto from = shown(apart->first), to = shown(apart->last);
    // The second date without its day when it is the same day.
    const auto until = from.substr(0, 10) == to.substr(0, 10) ? to.substr(11) : to;
    return fmt::format("Leave out the {} of {} to {}, {} {} the other {}", framesText(apart->frames), from, until,
                       distanceText(nearest), before ? "before" : "after", Format::integer(others));
}

// Asks `chooseRadios` which interfaces stay and explains each of the others. With no client chosen
// the address set is empty, and the choice is made without one.
std::vector<std::string> unusedInterfaceLines(const CaptureInventory& inventory, std::optional<MACAddress> client) {
    CaptureImport::Addresses addresses;
    if (client) addresses.insert(*client);
    const auto radios = CaptureImport::chooseRadios(inventory, addresses);
    std::vector<std::string> lines;
    for (const auto& interface : inventory.interfaces) {
        if (radios.contains(interface.id)) continue;
        if (!interface.isWireless)
            lines.push_back(fmt::format("{} is left out: it holds {}, not 802.11.", interfaceName(interface),
                                        linkTypeName(interface.linkType)));
        else {
            std::string kept;
            // Joins the ids of the kept radios, such as "0 and 2".
            for (const auto& [id, radio] : radios) kept += (kept.empty() ? "" : " and ") + std::to_string(id);
            lines.push_back(fmt::format("{} is left out: a recording holds two radios, and interfaces {} carry more "
                                        "of the client\u2019s frames.",
                                        interfaceName(interface), kept));
        }
    }
    return lines;
}

bool holdsRecordableTimes(const CaptureInventory& inventory) { return inventory.first.has_value(); }

// Always five cells in the same order, with a dash for what is unknown, so columns never shift.
// The network's name is preferred to its address.
std::vector<std::string> stationCells(const CaptureInventory::Transmitter& station) {
    std::string bss = dash;
    if (station.ssid) bss = *station.ssid;
    else if (station.bss) bss = addressText(*station.bss);
    return {addressText(station.address), Format::integer(station.frames), bss,
            station.frequency ? Notation::frequencyChannelText(*station.frequency) : dash,
            station.joins > 0 ? "yes" : dash};
}

std::optional<std::string> unlistedText(const CaptureInventory& inventory) {
    if (inventory.unlistedFrames == 0) return std::nullopt;
    return Format::integer(inventory.unlistedFrames) +
           (inventory.unlistedFrames == 1 ? " frame came" : " frames came") + " from addresses past the first " +
           Format::integer(static_cast<std::int64_t>(CaptureInventory::mostTransmitters)) +
           ": they are counted, not listed.";
}

// The switch has no default, so a compiler can warn when a new phase lacks words; a value outside
// the enumeration gives empty text.
static std::string_view phaseWords(ImportPhase phase) {
    switch (phase) {
    case ImportPhase::opening: return "Reading the capture\u2026";
    case ImportPhase::outliers: return "Checking the frames\u2019 times\u2026";
    case ImportPhase::inventory: return "Counting the stations\u2026";
    case ImportPhase::space: return "Measuring the space the client\u2019s frames take\u2026";
    case ImportPhase::context: return "Picking out the client\u2019s frames\u2026";
    case ImportPhase::decoding: return "Filtering and decoding with tshark\u2026";
    case ImportPhase::networks: return "Finding the client\u2019s networks\u2026";
    case ImportPhase::recording: return "Writing the recording\u2026";
    case ImportPhase::digest: return "Checking the file\u2019s digest\u2026";
    }
    return "";
}

std::string bytesDoneText(std::int64_t done, std::int64_t total) {
    struct Unit {
        double size;
        const char* name;
    };
    // The unit of the total, so that both read alike; decimal, as the disk space is told.
    constexpr Unit units[] = {{1e9, "GB"}, {1e6, "MB"}, {1e3, "kB"}};
    // Goes from the largest unit down and takes the first that the total reaches. 1'234'567 of
    // 45'600'000 reads "1.2 of 45 MB"; a total below 1'000 falls through to plain bytes.
    for (const auto& unit : units) {
        if (static_cast<double>(total) < unit.size) continue;
        const auto shown = [&](std::int64_t bytes) {
            const double value = static_cast<double>(bytes) / unit.size;
            // Tenths below ten units, whole units above; rounded down, never reading more than it is.
            return value < 10 ? fmt::format("{:.1f}", std::floor(value * 10) / 10) : fmt::format("{:.0f}", std::floor(value));
        };
        return shown(done) + " of " + shown(total) + " " + unit.name;
    }
    return fmt::format("{} of {} bytes", done, total);
}

std::string progressText(ImportPhase phase, std::int64_t done, std::int64_t total) {
    std::string text(phaseWords(phase));
    // An unknown total shows the phase alone. This must come before the clamp, whose upper bound
    // may not be below its lower one.
    if (total <= 0) return text;
    done = std::clamp<std::int64_t>(done, 0, total);
    // Decoding counts frames; the other phases' numbers are shown as bytes.
    if (phase == ImportPhase::decoding)
        return text + " " + Format::integer(done) + " of " + Format::integer(total) + (total == 1 ? " frame" : " frames");
    return text + " " + bytesDoneText(done, total);
}

std::string shownText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where `char` is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters. The cast keeps them, so UTF-8 letters survive whole.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') shown += "\u23CE";
        else if (byte < 0x20 || byte == 0x7F) shown += "\uFFFD";
        else shown += c;
    }
    return shown;
}

} // namespace veltrane
