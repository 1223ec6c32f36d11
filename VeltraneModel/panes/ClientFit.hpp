#pragma once

// What the client announced in its last (re)association request beside what its BSS advertises,
// capability by capability, each row with its own texts and its judgement: the two fit, a note is
// worth reading, they do not fit, or there is nothing to judge. Rebuilt at every draw of the
// Client pane; pure functions, any thread.

#include "analysis/BSSEntry.hpp"
#include "elements/CountryLoadPower.hpp"
#include "elements/OperatingMode.hpp"
#include "elements/Security.hpp"
#include "events/ClientProfile.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace veltrane::ClientFit {

struct Fits {
    std::optional<std::string> text; ///< how they agree, when worth saying
    friend bool operator==(const Fits&, const Fits&) = default;
};
struct Note {
    std::string text;
    friend bool operator==(const Note&, const Note&) = default;
};
struct Mismatch {
    std::string text;
    friend bool operator==(const Mismatch&, const Mismatch&) = default;
};
// Nothing to judge: the BSS side is unknown, or the row only informs.
struct None {
    friend bool operator==(const None&, const None&) = default;
};
using Fit = std::variant<Fits, Note, Mismatch, None>;

struct Row {
    std::string label;
    std::string client;
    std::optional<std::string> bss; ///< none without a BSS side or when it is unknown
    Fit fit;
    friend bool operator==(const Row&, const Row&) = default;
};

struct Group {
    std::string title;
    std::vector<Row> rows;
    friend bool operator==(const Group&, const Group&) = default;
};

// "Radio", "Security", "Roaming" and, for a multi-link client, "Multi-link".
std::vector<Group> groups(const ClientProfile& profile, const std::optional<BSSEntry>& bss,
                          const std::optional<OperatingMode>& operatingMode);

// "up to 160 MHz on 5 GHz"; none without a width.
std::optional<std::string> widthText(const ClientProfile& profile);
Fit widthFit(std::optional<std::int64_t> client, std::optional<std::int64_t> bss);
// Whether one of the client's supported channel ranges holds the primary channel.
bool supports(const std::vector<ChannelRange>& ranges, std::int64_t primary);
Fit bandFit(const ClientProfile& profile, const std::optional<ChannelInfo>& channel);
// "8 SAE"; the number alone for an unnamed suite.
std::string akmText(std::int64_t akm);
Fit akmFit(std::optional<std::int64_t> akm, const std::optional<RSN>& rsn);
// "CCMP-128"; the number for any other suite.
std::string cipherName(std::int64_t cipher);
Fit pmfFit(const ClientProfile& profile, const std::optional<RSN>& rsn);

} // namespace veltrane::ClientFit
