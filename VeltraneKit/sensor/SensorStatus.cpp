/*
 * Reads the sensor's status report, answers questions about it and words the answers for the user.
 * The first word of each line selects its reader, and a value that cannot be read becomes an empty
 * optional instead of an error. The queries work on the stored lines at each call and keep no
 * state of their own. The radio check at the end uses them to decide whether a failed status can
 * be mended by bringing radios up, or whether capA alone will do. Software details also go to and
 * from JSON.
 */
#include "sensor/SensorStatus.hpp"

#include "host/Error.hpp"
#include "sensor/KeyValueLine.hpp"
#include "sensor/LineNumbers.hpp"
#include "sensor/SensorLink.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace veltrane {

// ---- reading -------------------------------------------------------------------------------------

// The pieces of `line` between spaces, without empty ones.
static std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < line.size()) {
        auto end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) pieces.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return pieces;
}

// A whole decimal number; the report may sign it with "+" as well as "-".
static std::optional<int> number(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    auto digits = *text;
    // "+20" becomes "20". In "+-5" the plus stays, since dropping it would leave the valid number
    // "-5".
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    return sensorline::integer<int>(digits);
}

// "1" and "0"; anything else ("none", "unknown", missing) is no reading.
static std::optional<bool> flag(std::optional<std::string_view> text) {
    if (text == "1") return true;
    if (text == "0") return false;
    return std::nullopt;
}

// A free text of the sensor line; "none" and "unknown" stand for no text.
static std::optional<std::string> text(std::optional<std::string_view> value) {
    if (!value || *value == "none" || *value == "unknown") return std::nullopt;
    return std::string(*value);
}

// Accepts "0x" and at least one digit: "0x50005" gives 327685. The prefix is cut off first because
// std::from_chars does not take it in base 16.
static std::optional<std::int64_t> hexadecimal(std::optional<std::string_view> value) {
    if (!value || !value->starts_with("0x")) return std::nullopt;
    const auto digits = value->substr(2);
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 16);
    // from_chars stops at the first character that is no digit, so the end must be compared as
    // well: "0x5g" would otherwise read as 5.
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // A value with the top bit set fits the unsigned parse but not the signed result, so it gives
    // no reading.
    if (parsed > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(parsed);
}

std::optional<SensorPower> SensorPower::parse(std::string_view line) {
    const auto parsed = parseKeyValueSubstring(line);
    if (parsed.word != "power") return std::nullopt;
    SensorPower power;
    power.undervoltage = flag(parsed.value("undervoltage"));
    power.throttled = hexadecimal(parsed.value("throttled"));
    power.input = sensorline::decimal(parsed.value("ext5v"));
    // Battery values are read only after battery=1. With any other value the battery stays empty,
    // even if the line has a cell voltage.
    if (flag(parsed.value("battery")) == true) {
        Battery battery;
        battery.cell = sensorline::decimal(parsed.value("cell"));
        battery.charge = number(parsed.value("soc"));
        battery.mains = flag(parsed.value("mains"));
        power.battery = battery;
    }
    return power;
}

// A line without a known role gives nothing, and the constructor then leaves it out of the radios.
// The other values may be missing.
static std::optional<SensorStatus::RadioLine> radioLine(const KeyValueLine& line) {
    const auto role = line.value("role");
    if (!role) return std::nullopt;
    const auto radio = radioFromRaw(*role);
    if (!radio) return std::nullopt;
    SensorStatus::RadioLine result;
    result.radio = *radio;
    // A missing or odd value counts as not present.
    result.present = line.value("present") == "1";
    if (const auto type = line.value("type")) result.type = std::string(*type);
    result.frequency = number(line.value("freq"));
    result.width = number(line.value("width"));
    result.usbSpeed = number(line.value("speed"));
    return result;
}

static SensorSoftware software(const KeyValueLine& line) {
    SensorSoftware result;
    result.version = text(line.value("version"));
    result.kernel = text(line.value("kernel"));
    result.firmware = text(line.value("firmware"));
    result.interface = number(line.value("interface"));
    // Set to true or left alone, never set to false: the line speaks up only about an incomplete
    // install.
    if (line.value("install") == "incomplete") result.incompleteInstall = true;
    return result;
}

// The detail is every word after the first except name= and ok=, joined by single spaces. "check
// name=x ok=0 a=1 b" gives the detail "a=1 b". Without ok=1 the check counts as failed.
static SensorStatus::Check check(std::string_view name, const KeyValueLine& line,
                                 const std::vector<std::string_view>& pieces) {
    SensorStatus::Check result;
    result.name = std::string(name);
    result.ok = line.value("ok") == "1";
    std::string detail;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (pieces[i].starts_with("name=") || pieces[i].starts_with("ok=")) continue;
        if (!detail.empty()) detail += ' ';
        detail += pieces[i];
    }
    if (!detail.empty()) result.detail = std::move(detail);
    return result;
}

// Radio and check lines add up in report order, while a later sensor, link, claim or power line
// replaces the earlier one. Lines with another first word are ignored.
SensorStatus::SensorStatus(std::string_view output) {
    std::size_t at = 0;
    while (at < output.size()) {
        auto end = output.find('\n', at);
        if (end == std::string_view::npos) end = output.size();
        const auto text = output.substr(at, end - at);
        at = end + 1;
        const auto pieces = words(text);
        if (pieces.empty()) continue;
        const auto line = parseKeyValueSubstring(text);
        const auto kind = pieces.front();
        if (kind == "radio") {
            if (auto radio = radioLine(line)) radios.push_back(std::move(*radio));
        } else if (kind == "sensor") {
            // Qualified because the member of the same name hides the function inside the
            // constructor.
            software = veltrane::software(line);
        } else if (kind == "link") {
            linkSpeed = number(line.value("speed"));
        } else if (kind == "claim") {
            holder = SensorHolder::parse(text);
        } else if (kind == "power") {
            power = SensorPower::parse(text);
        } else if (kind == "check") {
            if (const auto name = line.value("name")) checks.push_back(check(*name, line, pieces));
        }
    }
}

// ---- queries -------------------------------------------------------------------------------------

static bool isMonitor(const SensorStatus::RadioLine& line) { return line.type == "monitor"; }

std::vector<Radio> SensorStatus::missingRadios() const {
    std::vector<Radio> result;
    for (const auto& line : radios)
        if (!line.present) result.push_back(line.radio);
    return result;
}

// Present but not in monitor mode. A missing radio is left to missingRadios, so the two lists
// never share a line.
std::vector<Radio> SensorStatus::radiosNotUp() const {
    std::vector<Radio> result;
    for (const auto& line : radios)
        if (line.present && !isMonitor(line)) result.push_back(line.radio);
    return result;
}

// The lines of both lists above, kept in report order. It judges only radios that have a line; one
// the report does not mention is not in the result.
std::vector<Radio> SensorStatus::radiosNotReady() const {
    std::vector<Radio> result;
    for (const auto& line : radios)
        if (!line.present || !isMonitor(line)) result.push_back(line.radio);
    return result;
}

// Goes by the number of radio lines, not by presence: a report that lists an absent capB is not
// capA only.
bool SensorStatus::capAOnly() const { return radios.size() == 1 && radios.front().radio == Radio::capA; }

// True if some radio waits to be brought up and each failed check is one that bringing up also
// mends. A single other failed check makes it false.
bool SensorStatus::onlyNeedsUp() const {
    return !radiosNotUp().empty() &&
           std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.ok || c.fixedByUp(); });
}

bool SensorStatus::ready() const {
    return radiosNotReady().empty() && std::all_of(checks.begin(), checks.end(), [](const Check& c) { return c.ok; });
}

std::optional<int> SensorStatus::slowLinkSpeed() const {
    // 100 is returned as slow, 1000 is not. An unknown speed gives none too, so none does not
    // prove a fast link.
    if (linkSpeed && *linkSpeed < 1000) return linkSpeed;
    return std::nullopt;
}

std::map<Radio, int> SensorStatus::usbSpeeds() const {
    std::map<Radio, int> speeds;
    for (const auto& line : radios)
        if (line.usbSpeed) speeds.emplace(line.radio, *line.usbSpeed); // the first one stays
    return speeds;
}

// Decides from the name and detail alone, whatever ok says. An rfkill check qualifies only if its
// first blocked= word lists nothing but soft blocks: "blocked=a:soft,b:soft" is true,
// "blocked=a:soft,b:hard" false. Without such a word it is false.
bool SensorStatus::Check::fixedByUp() const {
    if (name == "only-monitor") return true;
    if (name != "rfkill" || !detail) return false;
    for (const auto word : words(*detail)) {
        if (!word.starts_with("blocked=")) continue;
        auto list = word.substr(8);
        std::size_t at = 0;
        while (at <= list.size()) {
            auto end = list.find(',', at);
            if (end == std::string_view::npos) end = list.size();
            const auto pair = list.substr(at, end - at);
            // An empty piece, from an empty list or a trailing comma, is no block and is passed
            // over.
            if (!pair.empty() && !pair.ends_with(":soft")) return false;
            at = end + 1;
        }
        return true;
    }
    return false;
}

// ---- texts ---------------------------------------------------------------------------------------

std::string SensorSoftware::description() const {
    std::vector<std::string> pieces;
    // The version always has a place, known or not; the other pieces appear only when there is
    // something to say.
    pieces.push_back(version ? "version " + *version : "version unknown");
    if (interface) pieces.push_back(fmt::format("interface {}", *interface));
    if (incompleteInstall == true) pieces.push_back("install cut off");
    if (kernel) pieces.push_back("kernel " + *kernel);
    if (firmware) pieces.push_back("firmware-mediatek " + *firmware);
    return fmt::format("{}", fmt::join(pieces, ", "));
}

// Without a cell voltage there is no reading, even if the charge is known. With both it is like
// "3.91 V (78 %)".
std::optional<std::string> SensorPower::Battery::reading() const {
    if (!cell) return std::nullopt;
    auto text = fmt::format("{:.2f} V", *cell);
    if (charge) text += fmt::format(" ({} %)", *charge);
    return text;
}

// Comparing the optional with false keeps unknown mains out: an empty optional equals neither true
// nor false, so no battery warning appears on a guess.
bool SensorPower::onBattery() const { return battery && battery->mains == false; }

bool SensorPower::batteryLow() const { return onBattery() && battery->cell && *battery->cell < lowCellVolts; }

std::optional<std::string> SensorPower::batteryWarning() const {
    if (!batteryLow()) return std::nullopt;
    // batteryLow has already made sure that the battery and its cell voltage are there, so both
    // may be dereferenced.
    return fmt::format("Sensor battery low ({:.2f} V). Plug in its supply", *battery->cell);
}

std::optional<std::string> SensorPower::summary() const {
    if (!battery) return std::nullopt;
    const auto reading = battery->reading();
    // This tests whether mains is known, the next line whether it is true. Swapping them would
    // dereference an empty optional. A full text here is "battery 3.91 V, mains not known".
    if (!battery->mains) return "battery" + (reading ? " " + *reading : std::string(" present")) + ", mains not known";
    if (*battery->mains) return "on mains, battery" + (reading ? " " + *reading : std::string(" present"));
    return "on its battery" + (reading ? ", " + *reading : std::string());
}

// ---- JSON ----------------------------------------------------------------------------------------

void to_json(nlohmann::json& j, const SensorSoftware& software) {
    // Starts as an object so that software with no known values becomes {} and not null, which
    // from_json would refuse.
    j = nlohmann::json::object();
    if (software.version) j["version"] = *software.version;
    if (software.interface) j["interface"] = *software.interface;
    if (software.incompleteInstall) j["incompleteInstall"] = *software.incompleteInstall;
    if (software.kernel) j["kernel"] = *software.kernel;
    if (software.firmware) j["firmware"] = *software.firmware;
}

// Never returns. The callers rely on that and read the value right after it without another test.
static void mistyped(const char* key, const char* what) {
    throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, fmt::format("the value of \"{}\" is not {}", key, what));
}

// A missing key and a null both mean no text; a value of another type is an error.
static std::optional<std::string> textMember(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    if (found == j.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) mistyped(key, "text");
    return found->get<std::string>();
}

void from_json(const nlohmann::json& j, SensorSoftware& software) {
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    // Filled apart and moved over at the end, so a decoding error leaves the caller's value as it
    // was.
    SensorSoftware decoded;
    decoded.version = textMember(j, "version");
    decoded.kernel = textMember(j, "kernel");
    decoded.firmware = textMember(j, "firmware");
    if (const auto found = j.find("interface"); found != j.end() && !found->is_null()) {
        if (!found->is_number_integer()) mistyped("interface", "a whole number");
        const auto value = found->get<std::int64_t>();
        // Checked before the cast to int, which would change the number: 3000000000 is refused as
        // corrupted.
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, "the interface number is out of range");
        decoded.interface = static_cast<int>(value);
    }
    if (const auto found = j.find("incompleteInstall"); found != j.end() && !found->is_null()) {
        if (!found->is_boolean()) mistyped("incompleteInstall", "true or false");
        decoded.incompleteInstall = found->get<bool>();
    }
    software = std::move(decoded);
}

// ---- the radio check -----------------------------------------------------------------------------

static RadioCheck bothRadios(std::string status) { return {std::move(status), {Radio::capA, Radio::capB}}; }

// Returns the status text with the radios it vouches for. Example: capA is present but not in
// monitor mode and capB is missing. The first status fails, capA is brought up, the second status
// still fails because of capB, and the last query for capA alone gives the result.
RadioCheck checkRadios(const SensorLink& link, std::stop_token stop) {
    const SensorCommand status = SensorCommand::RadioStatus{};
    std::optional<SensorError> failure;
    try {
        return bothRadios(link.run(status, stop));
    } catch (const SensorError& error) {
        // Only a failed command has a report to judge. No answer, for instance, goes straight to
        // the caller.
        if (error.kind() != SensorError::Kind::commandFailed) throw;
        failure = error;
    }
    if (const auto notUp = SensorStatus(failure->output()).radiosNotUp(); !notUp.empty()) {
        // One command per radio, so that a failure on the first does not keep the second from
        // being tried.
        for (const auto radio : notUp) {
            try {
                (void)link.run(SensorCommand::RadioUp{radio}, stop);
            } catch (const CancellationError&) {
                // This handler must stand before the general one, which would swallow the
                // cancellation and let the loop go on.
                throw;
            } catch (const std::exception&) {
                // The second status tells whether it helped.
            }
        }
        try {
            return bothRadios(link.run(status, stop));
        } catch (const SensorError& error) {
            if (error.kind() != SensorError::Kind::commandFailed) throw;
            // Replaces the first failure, so the decision below rests on the state after the
            // attempt.
            failure = error;
        }
    }
    // Exactly capB may be missing. If capA is missing too, or no radio is, the latest failure is
    // thrown. The query for capA has no handler, so its own error reaches the caller.
    if (SensorStatus(failure->output()).missingRadios() == std::vector<Radio>{Radio::capB})
        return {link.run(SensorCommand::RadioStatus{Radio::capA}, stop), {Radio::capA}};
    throw *failure;
}

} // namespace veltrane
