#pragma once

// The rules that explain from the disconnects of a window how the client lost its connection,
// and the analysis they share of who ended a connection and on what grounds: the frames around
// it, the AP vendor's measured use of the reason code, or the standard's meaning of the code.
//
// One disconnect is taken by at most one of ap-disconnect, client-disconnect and
// encrypted-disconnect; only poor-channel may take an entry one of them takes too.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/facts/HintFacts.hpp"

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace veltrane {

class SessionAnalyzer;

namespace HintEngine {

// Who ended a connection, and what decided it.
struct Ending {
    // The captured frames showed who began.
    struct Frames {
        HintFacts::Disconnect::Order::Sign sign = HintFacts::Disconnect::Order::Sign::fromClient;
        friend bool operator==(const Frames&, const Frames&) = default;
    };
    // The AP vendor's measured use of the reason code.
    struct Vendor {
        ReasonUse row;
        friend bool operator==(const Vendor&, const Vendor&) = default;
    };
    // The standard's meaning of the reason code.
    struct Standard {
        friend bool operator==(const Standard&, const Standard&) = default;
    };
    using Basis = std::variant<Frames, Vendor, Standard>;

    Initiator initiator = Initiator::ap;
    Basis basis = Standard{};

    friend bool operator==(const Ending&, const Ending&) = default;
};

// None when nothing decides who ended it.
std::optional<Ending> ending(const HintFacts::Disconnect& disconnect);
// The times of the disconnects not sent by the client whose ending the client began.
std::set<double> endedDisconnects(const std::vector<HintFacts::Disconnect>& disconnects);
// The same over every disconnect event of the client's link; empty without a client link.
// `mistBSSIDs` are the BSSIDs the session's Mist client events name.
std::set<double> endedDisconnects(const SessionAnalyzer& session, const std::set<MACAddress>& mistBSSIDs);

std::string endingSentence(const HintFacts::Disconnect& disconnect, const Ending& ending);
std::string unknownEndingSentence(const HintFacts::Disconnect& disconnect);
Evidence whoBeganItem(const HintFacts::Disconnect& disconnect);
std::vector<Evidence> whoBeganEvidence(const std::vector<HintFacts::Disconnect>& disconnects);
// The items without repeats of an earlier equal item, in order.
std::vector<Evidence> uniqueEvidence(const std::vector<Evidence>& evidence);

Check::Result apDisconnect(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result poorChannel(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result clientDisconnect(const HintFacts& facts, const HintConfiguration& configuration);
Check::Result encryptedDisconnect(const HintFacts& facts, const HintConfiguration& configuration);

// The verdict on AP disconnects that are all inactivity timeouts.
Check::Result inactivityTimeout(const std::vector<HintFacts::Disconnect>& disconnects,
                                const HintConfiguration& configuration);
std::vector<Evidence> inactivityEvidence(const HintFacts::Disconnect& disconnect, const std::string& windowText);

} // namespace HintEngine
} // namespace veltrane
