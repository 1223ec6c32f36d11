#pragma once

// Three short questions to a tshark, each one child run that ends by itself, with the tshark
// environment and no standard input. They block the calling thread until tshark has ended; a stop
// request terminates tshark. A tshark that cannot be started fails with the runner's
// ProcessLaunchError.

#include <cstdint>
#include <filesystem>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The first non-empty line of `tshark --version`, or "" when it prints none. The exit status and
// standard error are not looked at.
std::string readTsharkVersion(const std::string& tsharkPath, std::stop_token stop = {});

// The names of requiredTsharkFields() that this tshark's `-G fields` listing does not know (a name
// counts as known when its synonym is), in that list's order. A non-zero exit status fails with
// DecodeError::tsharkFailed carrying the whole standard error.
std::vector<std::string> missingTsharkFields(const std::string& tsharkPath, std::stop_token stop = {});

// The full `-V` text of frame `number` of the pcap file; "" when tshark prints nothing. The exit
// status and standard error are not looked at.
std::string frameDetails(const std::filesystem::path& file, std::int64_t number, const std::string& tsharkPath,
                         std::stop_token stop = {});

// Every field name the decoders ask tshark for, each once: the Frame columns, the radiotap survey's
// columns, then the management readers' names.
const std::vector<std::string>& requiredTsharkFields();

// The pieces of the above that read tshark's output.
std::string firstNonEmptyLine(std::string_view text);
// The third tab-separated piece of every listing line that has at least three.
std::set<std::string, std::less<>> knownFieldNames(std::string_view listing);
std::vector<std::string> missingFieldsAmong(const std::set<std::string, std::less<>>& known);
std::vector<std::string> frameDetailsArguments(const std::filesystem::path& file, std::int64_t number);

} // namespace veltrane
