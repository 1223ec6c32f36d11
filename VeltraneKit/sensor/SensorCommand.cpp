/*
 * Turns each sensor command into the one shell line that carries it out, and parses the hop lines
 * a sweep prints. shellLine visits the command's variant with LineBuilder, which has one overload
 * per case; captureLine builds the capture's line apart from these. Free text goes through
 * quoted(), since a shell on the sensor reads the result. The hash is built on the same line, so a
 * change to a line's text also changes the hash.
 */
#include "sensor/SensorCommand.hpp"

#include "sensor/KeyValueLine.hpp"
#include "sensor/LineNumbers.hpp"

#include <fmt/format.h>

namespace veltrane {

namespace {

// Builds one line for one case; the prefix is that of the commands run as root with the session.
struct LineBuilder {
    // A reference, so the session must outlive the builder; shellLine uses the builder only as a
    // temporary within its own call.
    const std::optional<std::string>& session;

    std::string prefix() const {
        std::string text = "sudo veltrane-radio";
        if (session) text += " -s " + quoted(*session);
        return text;
    }

    static std::string role(Radio radio) { return std::string(rawValue(radio)); }

    // " capA 'filter' capB 'filter'": the pairs in the order of the role names.
    static std::string filterPairs(const std::map<Radio, std::string>& filters) {
        // Each pair starts with its own space, so an empty map adds nothing; a radio without a
        // filter is skipped.
        std::string text;
        for (const auto radio : allRadios) {
            const auto it = filters.find(radio);
            if (it != filters.end()) text += " " + role(radio) + " " + quoted(it->second);
        }
        return text;
    }

    std::string operator()(const SensorCommand::RadioUp& c) const {
        return prefix() + " up" + (c.radio ? " " + role(*c.radio) : "");
    }
    std::string operator()(const SensorCommand::Tune& c) const {
        // With session "s1", capA on 5180 MHz, width 80 and center 5210 this gives "sudo
        // veltrane-radio -s 's1' tune capA 5180 80 5210"; without a center the last number is left
        // out.
        auto text = fmt::format("{} tune {} {} {}", prefix(), role(c.radio), c.primaryMHz, c.widthMHz);
        if (c.center1MHz) text += fmt::format(" {}", *c.center1MHz);
        return text;
    }
    std::string operator()(const SensorCommand::RadioStatus& c) const {
        return "veltrane-radio status" + (c.radio ? " " + role(*c.radio) : "");
    }
    std::string operator()(const SensorCommand::Sweep& c) const {
        auto text = fmt::format("{} sweep {} {}", prefix(), role(c.radio), c.dwellMilliseconds);
        for (const auto& channel : c.channels) text += " " + channel.argument();
        if (c.rounds) text += fmt::format(" --rounds {}", *c.rounds);
        return text;
    }
    std::string operator()(const SensorCommand::Survey& c) const {
        auto text = prefix() + " survey";
        for (const auto frequency : c.frequencies) text += fmt::format(" {}", frequency);
        if (c.rounds) text += fmt::format(" --rounds {}", *c.rounds);
        return text;
    }
    std::string operator()(const SensorCommand::Channels& c) const {
        return "veltrane-radio channels " + quoted(c.band);
    }
    std::string operator()(const SensorCommand::Claim& c) const {
        // The session comes from the claim itself as an argument, so prefix() with the link's "-s"
        // is not used.
        return std::string("sudo veltrane-radio claim") + (c.claim.takeOver ? " --take-over" : "") + " " +
               quoted(c.claim.session) + " " + quoted(c.claim.host);
    }
    std::string operator()(const SensorCommand::Release& c) const {
        return "sudo veltrane-radio release " + quoted(c.session);
    }
    std::string operator()(const SensorCommand::RecordStart& c) const {
        return "sudo veltrane-radio record start " + quoted(c.session) + filterPairs(c.filters);
    }
    std::string operator()(const SensorCommand::RecordArm& c) const {
        return "sudo veltrane-radio record arm " + quoted(c.session) + filterPairs(c.filters);
    }
    std::string operator()(const SensorCommand::RecordStop& c) const {
        return "sudo veltrane-radio record stop " + quoted(c.session);
    }
    std::string operator()(const SensorCommand::RecordList& c) const {
        return "veltrane-radio record list " + quoted(c.session);
    }
    std::string operator()(const SensorCommand::RecordFetch& c) const {
        return "veltrane-radio record fetch " + quoted(c.session) + " " + quoted(c.fileName);
    }
    std::string operator()(const SensorCommand::RecordRemove& c) const {
        auto text = "sudo veltrane-radio record remove " + quoted(c.session);
        for (const auto& name : c.fileNames) text += " " + quoted(name);
        return text;
    }
    std::string operator()(const SensorCommand::UsbReset&) const { return prefix() + " usb-reset"; }
    std::string operator()(const SensorCommand::PowerOff&) const { return prefix() + " poweroff"; }
    std::string operator()(const SensorCommand::Reboot&) const { return prefix() + " reboot"; }
    std::string operator()(const SensorCommand::Clock&) const { return "date +%s.%N"; }
    std::string operator()(const SensorCommand::Holder&) const { return "veltrane-radio holder"; }
    std::string operator()(const SensorCommand::StageSources&) const {
        // The old stage is deleted first, so none of its files mix with the new ones. tar reads
        // the archive from standard input, so this command needs the run overload that takes
        // input. "m" gives the files the time of extraction instead of the archive's times, and
        // make compares such times.
        return "rm -rf veltrane.stage && mkdir veltrane.stage && tar -xzmf - -C veltrane.stage";
    }
    std::string operator()(const SensorCommand::BuildStaged&) const {
        return "make -s -C veltrane.stage/veltrane-cap";
    }
    // The staged sources become the folder "veltrane"; the previous one waits as "veltrane.old"
    // until the move succeeded.
    std::string operator()(const SensorCommand::InstallStaged&) const {
        // A failed install ends the line with its status and leaves the folders as they are. After
        // a successful one, "|| true" keeps a failed folder move from making the whole line fail.
        return prefix() + " install " + "veltrane.stage" +
               " && { rm -rf veltrane.old && { [ ! -e veltrane ] || mv veltrane veltrane.old; }" + " && mv " +
               "veltrane.stage" + " veltrane && rm -rf veltrane.old || true; }";
    }
    std::string operator()(const SensorCommand::RecordSessions&) const { return "veltrane-radio record list"; }
};

} // namespace

std::string quoted(std::string_view text) {
    // Within single quotes a shell takes every character literally except the quote itself, so
    // that one closes the text, adds an escaped quote and reopens it: "it's" becomes 'it'\''s'.
    // Empty text gives '', still one argument.
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    result += '\'';
    return result;
}

std::string shellLine(const SensorCommand& command, const std::optional<std::string>& session) {
    // std::visit needs an overload for every case, so a command added to the variant without one
    // does not compile.
    return std::visit(LineBuilder{session}, command.value);
}

std::string captureLine(Radio radio, std::string_view filter, const std::optional<std::string>& session) {
    std::string text = "veltrane-radio";
    if (session) text += " -s " + quoted(*session);
    // The capture starts only when the holder check exits 0; otherwise that check's status becomes
    // the line's. Its output is discarded because standard output has to carry nothing but pcap.
    // exec then puts the capture in the shell's place.
    return text + " holder >/dev/null" + " && exec veltrane-cap -i " + std::string(rawValue(radio)) + " -f " +
           quoted(filter);
}

std::optional<SweepHop> SweepHop::parse(std::string_view line) {
    const auto parsed = parseKeyValueSubstring(line);
    if (parsed.word != "hop") return std::nullopt;
    const auto frequency = sensorline::integer<int>(parsed.value("freq"));
    if (!frequency) return std::nullopt;
    SweepHop hop;
    hop.frequency = *frequency;
    if (const auto role = parsed.value("role")) hop.radio = radioFromRaw(*role);
    hop.width = sensorline::integer<int>(parsed.value("width"));
    hop.center1 = sensorline::integer<int>(parsed.value("center1"));
    // A hop without an "ok" value counts as successful; only an explicit 0 marks a failure.
    hop.ok = parsed.value("ok") != "0";
    if (const auto error = parsed.value("error")) hop.error = std::string(*error);
    hop.time = sensorline::decimal(parsed.value("ts"));
    return hop;
}

} // namespace veltrane

std::size_t std::hash<veltrane::SensorCommand>::operator()(const veltrane::SensorCommand& command) const noexcept {
    // The line carries every argument of the command, so equal commands have equal lines.
    const auto line = veltrane::shellLine(command);
    // Equal commands also share the variant's index, so mixing it in keeps their hashes equal.
    return std::hash<std::string>{}(line) ^ (command.value.index() * 0x9e3779b97f4a7c15ULL);
}
