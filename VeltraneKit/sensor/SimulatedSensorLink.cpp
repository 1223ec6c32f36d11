#include "sensor/SimulatedSensorLink.hpp"

#include "analysis/channels/Channels.hpp"
#include "decode/pipeline/TiedTask.hpp"
#include "host/ProcessRunner.hpp"
#include "host/RegularFile.hpp"
#include "sensor/CaptureStatus.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <variant>

namespace veltrane {

namespace fs = std::filesystem;

std::optional<double> ClockStart::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

double ClockStart::setIfUnset(double time) {
    std::lock_guard lock(mutex_);
    if (!value_) value_ = time;
    return *value_;
}

// ---- loading -------------------------------------------------------------------------------------

// A radio's capture file as the session folder reads it: none when missing, link type 127 and no
// records when empty; the reader's error for anything else unreadable, as for anything but a
// regular file.
static std::optional<PcapContents> readPcap(const fs::path& file) {
    const auto opened = RegularFile::open(file, FileKind::captureFile);
    if (!opened) return std::nullopt;
    if (opened->size() == 0) return PcapContents{127, {}, std::nullopt};
    return PcapFile::read(file);
}

// The stats and end lines with a time, in file order; a missing file or one that is not UTF-8 has
// none. Throws FileError for anything but a regular status file, and for one of more lines than a
// reader keeps: each line kept costs several times its bytes.
static std::vector<SimulatedSensorLink::StatusLine> readStatusLines(const fs::path& file) {
    const auto read = RegularFile::read(file, FileKind::statusFile);
    if (!read) return {};
    const std::string& text = *read;
    if (repairedUTF8(text) != text) return {};
    checkStatusLines(file, text);
    std::vector<SimulatedSensorLink::StatusLine> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        auto line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        const auto status = CaptureStatus::parse(line);
        std::optional<double> time;
        if (const auto* stats = std::get_if<CaptureStatus::Stats>(&status.value)) time = stats->stats.time;
        if (const auto* ended = std::get_if<CaptureStatus::Ended>(&status.value)) time = ended->stats.time;
        if (time) lines.push_back({*time, std::move(line)});
    }
    return lines;
}

static double seconds(const PcapRecord& record) { return static_cast<double>(record.nanoseconds) / 1e9; }

static std::string folderName(const fs::path& folder) {
    auto path = folder;
    if (!path.has_filename()) path = path.parent_path(); // "…/session/"
    return path.filename().string();
}

SimulatedSensorLink::SimulatedSensorLink(const fs::path& folder, bool startLater,
                                         std::shared_ptr<const MacClock> clock, double speed)
    : name(folderName(folder)), speed(speed), start(std::make_shared<ClockStart>()), clock(std::move(clock)) {
    std::optional<double> earliest;
    for (const auto radio : allRadios) {
        const auto role = std::string(rawValue(radio));
        auto contents = readPcap(folder / (role + ".pcap"));
        if (!contents) continue;
        std::stable_sort(contents->records.begin(), contents->records.end(),
                         [](const PcapRecord& a, const PcapRecord& b) { return a.nanoseconds < b.nanoseconds; });
        if (!contents->records.empty()) {
            const auto first = seconds(contents->records.front());
            if (!earliest || first < *earliest) earliest = first;
        }
        linkTypes.emplace(radio, contents->linkType);
        records.emplace(radio, std::move(contents->records));
        statusLines.emplace(radio, readStatusLines(folder / (role + ".status")));
    }
    if (!earliest) throw SensorError::notRecorded("capA.pcap or capB.pcap in " + name);
    origin = *earliest;
    if (!startLater) start->setIfUnset(this->clock->now());
}

// ---- time ----------------------------------------------------------------------------------------

double SimulatedSensorLink::now() const {
    const auto current = clock->now();
    return origin + (current - start->value().value_or(current)) * speed;
}

// Starts the simulation unless it runs, and gives its time, both from one reading of the clock: the
// command or capture that starts it sees `origin` itself, not the time a second reading has moved
// on by, which at a high speed would skip the first frames.
double SimulatedSensorLink::startNow() const {
    const auto current = clock->now();
    return origin + (current - start->setIfUnset(current)) * speed;
}

bool SimulatedSensorLink::waitUntil(double time, std::stop_token stop) const {
    for (;;) {
        if (!(time > now())) return !stop.stop_requested();
        const auto current = clock->now();
        const auto due = start->value().value_or(current) + (time - origin) / speed;
        if (!(current < due)) return !stop.stop_requested();
        try {
            clock->sleepUntil(due, stop);
        } catch (const CancellationError&) {
            return false;
        }
    }
}

// ---- commands ------------------------------------------------------------------------------------

static std::string timeText(double time) { return fmt::format("{:.3f}", time); }

// The shortest text that reads back as the same number, a whole one with ".0".
static std::string speedText(double speed) {
    auto text = fmt::format("{}", speed);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0"; // "n": inf and nan stay as they are
    return text;
}

static std::vector<int> channelList(const std::string& band) {
    std::vector<int> frequencies;
    if (band == "2.4") {
        for (int f = 2412; f <= 2472; f += 5) frequencies.push_back(f);
    } else if (band == "5") {
        for (const auto& [first, last] : {std::pair{36, 64}, std::pair{100, 144}, std::pair{149, 165}})
            for (int channel = first; channel <= last; channel += 4) frequencies.push_back(5000 + 5 * channel);
    } else if (band == "6") {
        for (int channel = 1; channel <= 93; channel += 4) frequencies.push_back(5950 + 5 * channel);
    } else if (band == "6-psc") {
        for (int channel = 5; channel <= 85; channel += 16) frequencies.push_back(5950 + 5 * channel);
    }
    return frequencies;
}

// The centre of the channel of `width` that holds `primary`, or the primary itself where there is
// none: at width 20, in 2.4 GHz, past 160 MHz in 6 GHz, outside the bands, and for a width of 0 or
// less, which the application never sends and which must not reach a division.
static int centre(int primary, int width) {
    if (width <= 0) return primary;
    return Channels::centerMHz(primary, width).value_or(primary);
}

std::string SimulatedSensorLink::statusReport(const std::optional<Radio>& asked) const {
    std::string report;
    for (const auto radio : allRadios) {
        if (asked && *asked != radio) continue;
        const auto role = rawValue(radio);
        const int n = radio == Radio::capA ? 1 : 2;
        if (records.contains(radio)) {
            const int index = n - 1;
            report += fmt::format("radio role={0} mac=02:00:00:00:ee:0{1} present=1 phy=phy{2} usb={3}-1 speed=5000 "
                                  "controller=xhci-hcd.{2} iface={0} type=monitor addr=02:00:00:00:ee:0{1}\n",
                                  role, n, index, n + 1);
        } else {
            report += fmt::format("radio role={} mac=02:00:00:00:ee:0{} present=0\n", role, n);
        }
    }
    report += "link iface=eth0 speed=1000 duplex=full\n"
              "check name=only-monitor ok=1\n"
              "check name=nm-unmanaged ok=1\n"
              "check name=regdomain ok=1 country=NL\n"
              "check name=no-ntp ok=1 ntp=no\n";
    if (asked)
        report += "check name=separate-controllers ok=1 skipped=one_role\n";
    else
        report += fmt::format("check name=separate-controllers ok={} controllers=xhci-hcd.0,xhci-hcd.1\n",
                              records.size() == allRadios.size() ? 1 : 0);
    report += fmt::format("simulated session={} speed={}\n", name, speedText(speed));
    return report;
}

template <class Emit>
bool SimulatedSensorLink::sweep(const SensorCommand::Sweep& sweep, Emit&& emit, std::stop_token stop) const {
    if ((sweep.rounds && *sweep.rounds <= 0) || sweep.channels.empty()) return true;
    const auto dwell = sweep.dwellMilliseconds / 1000.0 / speed;
    for (long long round = 0; !sweep.rounds || round < *sweep.rounds; ++round) {
        for (const auto& channel : sweep.channels) {
            const int width = channel.widthMHz.value_or(20);
            const int centre1 = channel.center1MHz.value_or(centre(channel.primaryMHz, width));
            if (!emit(fmt::format("hop role={} freq={} width={} center1={} ok=1 ts={}", rawValue(sweep.radio),
                                  channel.primaryMHz, width, centre1, timeText(now()))))
                return false;
            clock->sleep(dwell, stop);
        }
    }
    return true;
}

// The answer a command gets from the simulation.
struct SimulatedAnswer {
    const SimulatedSensorLink& link;
    const SensorCommand& command;
    std::stop_token stop;

    std::string line() const { return shellLine(command); }
    [[noreturn]] void fail(std::string output) const { throw SensorError::commandFailed(line(), 1, std::move(output)); }
    [[noreturn]] void notRecorded() const { throw SensorError::notRecorded(line()); }

    static std::vector<Radio> roles(const std::optional<Radio>& radio) {
        if (radio) return {*radio};
        return {allRadios.begin(), allRadios.end()};
    }

    std::string operator()(const SensorCommand::RadioUp& c) const {
        std::string text;
        for (const auto radio : roles(c.radio))
            text += fmt::format("up role={0} iface={0} type=monitor simulated=yes\n", rawValue(radio));
        return text;
    }
    std::string operator()(const SensorCommand::Tune& c) const {
        const int centre1 = c.center1MHz.value_or(centre(c.primaryMHz, c.widthMHz));
        return fmt::format("tune role={} freq={} width={} center1={} verified=yes ts={}\n", rawValue(c.radio),
                           c.primaryMHz, c.widthMHz, centre1, timeText(link.now()));
    }
    std::string operator()(const SensorCommand::RadioStatus& c) const {
        auto text = link.statusReport(c.radio);
        for (const auto radio : roles(c.radio))
            if (!link.records.contains(radio)) fail(std::move(text)); // as the sensor exits for a missing radio
        return text;
    }
    std::string operator()(const SensorCommand::Sweep& c) const {
        if (!c.rounds) fail("a sweep without --rounds does not end");
        std::string text;
        (void)link.sweep(c, [&](std::string line) { return text += line + "\n", true; }, stop);
        return text;
    }
    std::string operator()(const SensorCommand::Channels& c) const {
        const auto frequencies = channelList(c.band);
        if (frequencies.empty()) fail("band '" + c.band + "': 2.4, 5, 6 or 6-psc");
        std::string text;
        for (const auto f : frequencies) text += fmt::format("{}\n", f);
        return text;
    }
    std::string operator()(const SensorCommand::UsbReset&) const { return "usb-reset simulated=yes ok=1\n"; }
    std::string operator()(const SensorCommand::PowerOff&) const { return "poweroff simulated=yes\n"; }
    std::string operator()(const SensorCommand::Reboot&) const { return "reboot simulated=yes\n"; }
    std::string operator()(const SensorCommand::Clock&) const {
        return fmt::format("{:.6f}\n", link.startNow());
    }
    std::string operator()(const SensorCommand::Holder&) const { return "claim held=0\n"; }
    template <class Other>
    std::string operator()(const Other&) const {
        notRecorded();
    }
};

std::string SimulatedSensorLink::run(const SensorCommand& command, std::stop_token stop) const {
    return std::visit(SimulatedAnswer{*this, command, stop}, command.value);
}

Channel<std::string> SimulatedSensorLink::lines(const SensorCommand& command) const {
    const auto* sweepCommand = std::get_if<SensorCommand::Sweep>(&command.value);
    if (!sweepCommand) return SensorLink::lines(command);
    Channel<std::string> channel;
    const auto self = std::static_pointer_cast<const SimulatedSensorLink>(shared_from_this());
    pipeline::startTiedTask(channel, [self, sweep = *sweepCommand, sender = channel.sender()](std::stop_token stop) {
        try {
            if (self->sweep(sweep, [&](std::string line) { return sender.send(std::move(line)); }, stop))
                sender.finish();
        } catch (...) {
            sender.finish(std::current_exception());
        }
    });
    return channel;
}

// ---- capture -------------------------------------------------------------------------------------

static void putWord(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

static void putShort(std::string& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

// The nanosecond form of the classic header, so that record times pass unchanged.
static std::string pcapHeader(std::int64_t linkType) {
    std::string bytes;
    putWord(bytes, 0xA1B23C4D);
    putShort(bytes, 2);
    putShort(bytes, 4);
    putWord(bytes, 0);
    putWord(bytes, 0);
    putWord(bytes, PcapFile::largestCapture);
    putWord(bytes, static_cast<std::uint32_t>(linkType));
    return bytes;
}

static void appendRecord(std::string& bytes, const PcapRecord& record) {
    const auto wholeSeconds = record.nanoseconds >= 0 ? record.nanoseconds / 1'000'000'000
                                                      : (record.nanoseconds - 999'999'999) / 1'000'000'000;
    putWord(bytes, static_cast<std::uint32_t>(wholeSeconds));
    putWord(bytes, static_cast<std::uint32_t>(record.nanoseconds - wholeSeconds * 1'000'000'000));
    putWord(bytes, static_cast<std::uint32_t>(record.data.size()));
    putWord(bytes, static_cast<std::uint32_t>(record.originalLength));
    bytes += record.data;
}

// A stats or end line with its "written=" replaced by the simulation's own count.
static std::string withWritten(const std::string& line, std::int64_t written) {
    if (!line.starts_with("stats ") && !line.starts_with("end ")) return line;
    std::vector<std::string_view> pieces;
    std::string_view rest = line;
    std::size_t at = 0;
    while (at < rest.size()) {
        auto end = rest.find(' ', at);
        if (end == std::string_view::npos) end = rest.size();
        const auto piece = rest.substr(at, end - at);
        if (!piece.empty() && !piece.starts_with("written=")) pieces.push_back(piece);
        at = end + 1;
    }
    return fmt::format("{} written={}", fmt::join(pieces, " "), written);
}

// The counters of a recorded line, which the ticks after it repeat.
static std::string counters(const std::string& line) {
    std::vector<std::string_view> pieces;
    std::string_view rest = line;
    std::size_t at = 0;
    bool first = true;
    while (at < rest.size()) {
        auto end = rest.find(' ', at);
        if (end == std::string_view::npos) end = rest.size();
        const auto piece = rest.substr(at, end - at);
        at = end + 1;
        if (piece.empty()) continue;
        if (std::exchange(first, false)) continue;
        if (!piece.starts_with("ts=") && !piece.starts_with("written=")) pieces.push_back(piece);
    }
    return fmt::format("{}", fmt::join(pieces, " "));
}

namespace {
// What one capture delivers, taken from the link when it starts.
struct Playback {
    std::shared_ptr<const SimulatedSensorLink> link;
    const std::vector<PcapRecord>* records = nullptr; // owned by `link`
    std::size_t first = 0;                            // the first record at or after t0
    std::vector<double> times;                        // of records first..end, seconds
    std::vector<SimulatedSensorLink::StatusLine> pending;
    double t0 = 0;

    // Records from `first` on at or before `time`.
    std::int64_t dueBy(double time) const {
        return std::upper_bound(times.begin(), times.end(), time) - times.begin();
    }
};

// Sends each frame once the simulated clock reaches it, every frame due by then in one chunk, so
// that a simulation that fell behind catches up in one step; then stays open and silent.
void feedPcap(const Playback& play, std::int64_t linkType, const Channel<std::string>::Sender& pcap,
              std::stop_token stop) {
    if (!pcap.send(pcapHeader(linkType))) return;
    std::size_t next = 0;
    while (next < play.times.size()) {
        if (!play.link->waitUntil(play.times[next], stop)) break;
        const auto latest = std::max(play.times[next], play.link->now());
        std::string chunk;
        while (next < play.times.size() && play.times[next] <= latest)
            appendRecord(chunk, (*play.records)[play.first + next++]);
        if (!pcap.send(std::move(chunk))) return;
    }
    while (!stop.stop_requested()) {
        try {
            play.link->clock->sleep(3600, stop);
        } catch (const CancellationError&) {
            break;
        }
    }
    pcap.finish();
}

// A stats value once a simulated second; a recorded line takes the place of the tick it falls
// before, and the ticks after it repeat its counters with their own time and count.
void feedStatus(const Playback& play, const Channel<CaptureStatus>::Sender& status, std::stop_token stop) {
    double last = play.t0;
    std::int64_t written = 0;
    std::size_t next = 0;
    std::string body = "recv=0 drop=0 ifdrop=0 utrunc=0 bad=0";
    for (;;) {
        const auto tick = last + 1;
        std::string line;
        if (next < play.pending.size() && play.pending[next].time <= tick) {
            const auto& recorded = play.pending[next];
            if (!play.link->waitUntil(recorded.time, stop)) break;
            written = std::max(written, play.dueBy(recorded.time));
            line = withWritten(recorded.line, written);
            body = counters(recorded.line);
            last = recorded.time;
            ++next;
        } else {
            if (!play.link->waitUntil(tick, stop)) break;
            written = std::max(written, play.dueBy(tick));
            line = fmt::format("stats ts={:.3f} {} written={}", tick, body, written);
            last = tick;
        }
        if (!status.send(CaptureStatus::parse(line))) return;
    }
    status.finish();
}
} // namespace

CaptureStream SimulatedSensorLink::capture(Radio radio, const std::string& filter) const {
    CaptureStream stream;
    const auto recorded = records.find(radio);
    const auto linkType = linkTypes.find(radio);
    if (recorded == records.end() || linkType == linkTypes.end()) {
        stream.pcap.finish(std::make_exception_ptr(SensorError::notRecorded(captureLine(radio, filter))));
        stream.status.finish();
        return stream;
    }
    auto play = std::make_shared<Playback>();
    play->link = std::static_pointer_cast<const SimulatedSensorLink>(shared_from_this());
    play->records = &recorded->second;
    play->t0 = startNow();
    const auto& all = recorded->second;
    play->first = static_cast<std::size_t>(
        std::find_if(all.begin(), all.end(), [&](const PcapRecord& r) { return seconds(r) >= play->t0; }) - all.begin());
    for (auto i = play->first; i < all.size(); ++i) play->times.push_back(seconds(all[i]));
    if (const auto lines = statusLines.find(radio); lines != statusLines.end())
        for (const auto& line : lines->second)
            if (line.time >= play->t0) play->pending.push_back(line);

    stream.status.send(CaptureStatus::parse(fmt::format("start iface={} insns=0 kernel_filter=yes", rawValue(radio))));
    // Ending pcap ends the capture: its feed stops with it, and finishing status stops the other.
    stream.pcap.onTermination([status = stream.status.sender()] { status.finish(); });
    pipeline::startTiedTask(stream.pcap, [play, type = linkType->second, pcap = stream.pcap.sender()](std::stop_token stop) {
        feedPcap(*play, type, pcap, stop);
    });
    pipeline::startTiedTask(stream.status, [play, status = stream.status.sender()](std::stop_token stop) {
        feedStatus(*play, status, stop);
    });
    return stream;
}

} // namespace veltrane
