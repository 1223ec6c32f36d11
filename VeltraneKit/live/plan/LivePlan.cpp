#include "live/plan/LivePlan.hpp"

#include <algorithm>

namespace veltrane {

LivePlan::LivePlan(LiveOptions options, std::vector<Radio> radios, std::vector<SweepChannel> searchChannels,
                   std::set<int> sixGHz, std::optional<RoamTarget> target, std::optional<MistLocation> mist)
    : options(std::move(options)),
      radios(std::move(radios)),
      searchChannels(std::move(searchChannels)),
      sixGHz(std::move(sixGHz)),
      target(std::move(target)),
      mist(std::move(mist)),
      discovery(Discovery{}) {
    reconnect = this->options.reconnect;
}

std::vector<LivePlan::Command> LivePlan::step(const Event& event, double now, const ClockModel& clock,
                                              const SessionAnalyzer& analyzer) {
    std::vector<Command> commands;
    Step s(now, clock, analyzer, commands);
    // The state a step works on is out of the plan meanwhile: a discovery step that makes the
    // focus thereby ends the discovery.
    if (!focus) {
        if (discovery) {
            auto state = std::move(*discovery);
            discovery.reset();
            stepDiscovery(event, state, s);
            if (!focus) discovery = std::move(state);
        }
    } else {
        auto state = std::move(*focus);
        focus.reset();
        stepFocus(event, state, s);
        focus = std::move(state);
    }
    noteCommands(commands);
    return commands;
}

std::optional<MACAddress> LivePlan::bssidOf(const veltrane::Frame& frame, const std::set<MACAddress>& addresses) {
    if (frame.typeSubtype == 4 || frame.typeSubtype == 5) return std::nullopt; // probe request, probe response
    if (!frame.ra || !frame.ta) return std::nullopt;
    std::optional<MACAddress> peer;
    if (addresses.contains(*frame.ta)) peer = *frame.ra;
    else if (addresses.contains(*frame.ra)) peer = *frame.ta;
    // A frame of none of the addresses places none of them, whatever BSS it belongs to.
    else return std::nullopt;
    if (frame.bssid) peer = *frame.bssid;
    if (peer->isGroup() || addresses.contains(*peer)) return std::nullopt;
    return peer;
}

bool LivePlan::linkMACsKnown(const SessionAnalyzer& analyzer) {
    return analyzer.client && !analyzer.client->profiles().empty();
}

const std::set<MACAddress>& LivePlan::clientAddresses(Step& s) const {
    if (s.analyzer.client) return s.analyzer.client->clientAddresses();
    if (s.ownAddress.empty()) s.ownAddress.insert(options.client);
    return s.ownAddress;
}

std::set<MACAddress> LivePlan::captureAddresses(const Step& s) const {
    std::set<MACAddress> addresses;
    if (s.analyzer.client) addresses = s.analyzer.client->clientAddresses();
    if (s.analyzer.reference) {
        const auto& more = s.analyzer.reference->clientAddresses();
        addresses.insert(more.begin(), more.end());
    }
    return addresses;
}

bool LivePlan::uses(Radio radio) const { return std::find(radios.begin(), radios.end(), radio) != radios.end(); }

std::optional<ChannelInfo> LivePlan::tableChannel(const Step& s, MACAddress bssid) {
    const auto& entries = s.analyzer.table.entries;
    const auto entry = entries.find(bssid);
    if (entry == entries.end()) return std::nullopt;
    return entry->second.channel;
}

void LivePlan::lockTune(const LockProposal::Lock& lock, Step& s) const {
    s.add(Command::Tune{lock.tune(), SessionMetadata::Tune::Reason(lock.reason().description())});
}

void LivePlan::capture(Radio radio, SessionMetadata::Capture::Kind kind, std::string filter,
                       std::optional<MACAddress> target, Step& s) {
    captured[radio] = Captured{kind, filter, target};
    restarted.erase(radio);
    s.add(Command::Capture{radio, kind, std::move(filter), target});
}

} // namespace veltrane
