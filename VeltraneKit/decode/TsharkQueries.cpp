/*
 * Asks tshark its questions by running it as a child to its end, gathering both output streams in
 * memory and parsing the text afterwards. Every run goes through runTshark, and its bytes pass
 * through repairedUTF8 before they are parsed or returned. The field check is a chain: the listing
 * becomes a set of names, and the required names are then tested against that set. The parsing
 * steps start no process themselves.
 */
#include "decode/TsharkQueries.hpp"

#include "decode/DecodeError.hpp"
#include "decode/ManagementFields.hpp"
#include "decode/TsharkLocation.hpp"
#include "decode/fields/FrameFields.hpp"
#include "host/ProcessRunner.hpp"

#include <algorithm>
#include <memory>

namespace veltrane {

namespace {
// The buffers are shared rather than plain members because the output callbacks hold them too, so
// a chunk that arrives through a callback always finds its buffer alive.
struct Outputs {
    std::shared_ptr<DataBuffer> out = std::make_shared<DataBuffer>();
    std::shared_ptr<DataBuffer> err = std::make_shared<DataBuffer>();
    int status = 0;
};
} // namespace

static Outputs runTshark(const std::string& tsharkPath, const std::vector<std::string>& arguments,
                         std::stop_token stop) {
    Outputs outputs;
    outputs.status = run(
        tsharkPath, arguments, std::nullopt, tsharkEnvironment(),
        [out = outputs.out](std::string_view chunk) { out->append(chunk); },
        [err = outputs.err](std::string_view chunk) { err->append(chunk); }, stop);
    return outputs;
}

std::string firstNonEmptyLine(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        // The min turns "not found" into the end of the text, so a last line without a newline
        // still counts. For "\nabc" the first pass has end == start == 0 and moves on; the second
        // returns "abc".
        const auto end = std::min(text.find('\n', start), text.size());
        if (end > start) return std::string(text.substr(start, end - start));
        start = end + 1;
    }
    return {};
}

std::string readTsharkVersion(const std::string& tsharkPath, std::stop_token stop) {
    const auto outputs = runTshark(tsharkPath, {"--version"}, stop);
    return firstNonEmptyLine(repairedUTF8(outputs.out->bytes()));
}

std::set<std::string, std::less<>> knownFieldNames(std::string_view listing) {
    std::set<std::string, std::less<>> known;
    std::size_t start = 0;
    while (start < listing.size()) {
        const auto end = std::min(listing.find('\n', start), listing.size());
        const auto line = listing.substr(start, end - start);
        // Advanced before the checks below, so that a skipped line cannot be read again forever.
        start = end + 1;
        // Fields and protocols list their filter name third ("F\tname\tabbrev\t..."); a fourth tab
        // and what follows it do not matter.
        const auto first = line.find('\t');
        if (first == std::string_view::npos) continue;
        const auto second = line.find('\t', first + 1);
        if (second == std::string_view::npos) continue;
        const auto third = line.find('\t', second + 1);
        // For "F\tSource\tip.src\tFT" the tabs are at 1, 8 and 15, so 15 - 8 - 1 = 6 characters
        // from position 9 give "ip.src". Without a third tab the rest of the line is the name.
        known.emplace(line.substr(second + 1, third == std::string_view::npos ? std::string_view::npos
                                                                              : third - second - 1));
    }
    return known;
}

const std::vector<std::string>& requiredTsharkFields() {
    // Never destroyed, as tshark's environment: a decode still winding down at exit builds its
    // command line from it.
    static const auto* fields = new std::vector<std::string>([] {
        std::vector<std::string> result;
        const auto add = [&result](std::string_view name) {
            if (std::find(result.begin(), result.end(), name) == result.end()) result.emplace_back(name);
        };
        // These names go in unchecked; only the two later groups are compared with what is already
        // there.
        for (const auto name : TsharkColumnNames<FrameField>::names) result.emplace_back(name);
        for (const auto name : TsharkColumnNames<RadiotapField>::names) add(name);
        for (const auto name : ManagementFields::names) add(name);
        return result;
    }());
    return *fields;
}

std::vector<std::string> missingFieldsAmong(const std::set<std::string, std::less<>>& known) {
    const auto& aliases = ManagementFields::aliases();
    std::vector<std::string> missing;
    for (const auto& name : requiredTsharkFields()) {
        if (known.contains(name)) continue;
        // The alias is looked up under the required name, and a miss reports that required name,
        // not the alias.
        if (const auto alias = aliases.find(name); alias != aliases.end() && known.contains(alias->second))
            continue;
        missing.push_back(name);
    }
    return missing;
}

std::vector<std::string> missingTsharkFields(const std::string& tsharkPath, std::stop_token stop) {
    const auto outputs = runTshark(tsharkPath, {"-G", "fields"}, stop);
    // Checked before parsing: a failed run's short or empty listing would otherwise read as
    // missing fields.
    if (outputs.status != 0) throw DecodeError::tsharkFailed(outputs.status, repairedUTF8(outputs.err->bytes()));
    return missingFieldsAmong(knownFieldNames(repairedUTF8(outputs.out->bytes())));
}

std::vector<std::string> frameDetailsArguments(const std::filesystem::path& file, std::int64_t number) {
    const auto decimal = std::to_string(number);
    // For frame 7 the filter is "frame.number == 7" and the count is 7: the filter keeps frames 1
    // to 6 from being printed, and the count stops tshark from reading the rest of the file.
    return {"-n", "-r", file.string(), "-Y", "frame.number == " + decimal, "-c", decimal, "-V"};
}

std::string frameDetails(const std::filesystem::path& file, std::int64_t number, const std::string& tsharkPath,
                         std::stop_token stop) {
    const auto outputs = runTshark(tsharkPath, frameDetailsArguments(file, number), stop);
    return repairedUTF8(outputs.out->bytes());
}

} // namespace veltrane
