#pragma once

// The generated session of GeneratedSession.hpp stretched to one hour (1,000,000 frames 3.6 ms
// apart), with the client's life told among its frames: a join, a BTM request before each of 12
// roams between two APs, a key handshake every 20 min, an AP disconnect every 10 min followed by an
// SA Query and a rejoin, and 500 Mist events. Shared by the benchmarks of the snapshot and of the
// models built from it.

#include "overview/story/Story.hpp"
#include "snapshot/SessionSnapshot.hpp"
#include "snapshot/TimelineEntry.hpp"

#include "hints/engine/Judging.hpp"

#include "../tests/VeltraneKit/analysis/FrameBuilder.hpp"
#include "GeneratedSession.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace veltrane::hoursession {

using namespace generatedsession;
using testing::FrameBuilder;
namespace FrameType = testing::FrameType;

inline constexpr double spacing = 0.0036; // s: 1,000,000 frames in an hour
inline constexpr std::int64_t lastFrame = 1'000'000;
inline const MACAddress otherAP(ap.rawValue() + 1); // the second 5 GHz AP, beaconing on the same channel

inline double timeOf(std::int64_t i) { return 1.0 + spacing * static_cast<double>(i); }
inline std::int64_t frameOf(double seconds) { return static_cast<std::int64_t>(seconds / spacing); }

// The frames of the client's life, each in the place of the generated frame it stands for.
class Script {
public:
    const std::map<std::int64_t, RadioFrame>& frames() const { return frames_; }

    // Open authentication, an association (or a reassociation from `from`) and the 4-way handshake.
    void join(std::int64_t i, MACAddress to, std::optional<MACAddress> from = std::nullopt) {
        add(i, management(FrameType::authentication, to, client, to).authentication(0, 1).statusCode(0));
        add(i + 1, management(FrameType::authentication, client, to, to).authentication(0, 2).statusCode(0));
        Elements request;
        request.rsn = RSN{4, {4}, {2}, std::nullopt, false, false, 0};
        auto ask = management(from ? FrameType::reassociationRequest : FrameType::associationRequest, to, client, to)
                       .elements(std::move(request))
                       .akmSuites({2})
                       .currentAP(from);
        add(i + 2, ask);
        add(i + 3, management(from ? FrameType::reassociationResponse : FrameType::associationResponse, client, to, to)
                       .statusCode(0)
                       .aid(1));
        fourWay(i + 4, to);
    }
    void fourWay(std::int64_t i, MACAddress bss) {
        const std::int64_t keys[] = {0x008A, 0x010A, 0x13CA, 0x030A};
        for (int k = 0; k < 4; ++k) {
            const bool fromAP = k % 2 == 0;
            add(i + k, FrameBuilder::data(fromAP ? client : bss, fromAP ? bss : client, bss)
                           .tid(7)
                           .eapolKey(keys[k], k < 2 ? 1 : 2)
                           .sequence(next(fromAP ? bss : client)));
        }
    }
    void btmRequest(std::int64_t i, MACAddress from, MACAddress candidate) {
        BTMRequest request;
        request.disassociationImminent = true;
        request.disassociationTimer = 5;
        request.preferredCandidates = true;
        add(i, management(FrameType::action, client, from, from).action(10, 7).btmRequest(request).btmTarget(candidate));
        add(i + 2, management(FrameType::action, from, client, from).action(10, 8).btmStatus(0).btmTarget(candidate));
    }
    // The AP's disconnect in the clear, the client's encrypted SA Query and the AP's answer.
    void disconnectWithQuery(std::int64_t i, MACAddress bss) {
        add(i, management(FrameType::deauthentication, client, bss, bss).reasonCode(7));
        add(i + 1, management(FrameType::action, bss, client, bss).isProtected().length(24 + 8 + 4 + 8));
        add(i + 3, management(FrameType::action, client, bss, bss).isProtected().length(24 + 8 + 4 + 8));
    }

private:
    FrameBuilder management(std::int64_t type, MACAddress ra, MACAddress ta, MACAddress bssid) {
        return std::move(FrameBuilder::management(type, ra, ta, bssid).sequence(next(ta)));
    }
    std::int64_t next(MACAddress transmitter) { return ++sequences_[transmitter] % 4096; }
    void add(std::int64_t i, FrameBuilder builder) {
        Frame frame = builder.number(i + 1).time(timeOf(i)).frequency(5180).signal(-55);
        frames_[i] = {Radio::capA, std::move(frame)};
    }

    std::map<std::int64_t, RadioFrame> frames_;
    std::map<MACAddress, std::int64_t> sequences_;
};

inline Script script() {
    Script s;
    s.join(100, ap);
    MACAddress serving = ap;
    for (int k = 0; k < 12; ++k) {
        // A roam every 5 min, 2.5 min into each.
        const auto at = frameOf(150 + 300.0 * k);
        const MACAddress target = serving == ap ? otherAP : ap;
        s.btmRequest(at - 50, serving, target);
        s.join(at, target, serving);
        serving = target;
    }
    for (int k = 1; k <= 3; ++k) s.fourWay(frameOf(1200.0 * k - 30), serving);
    for (int k = 1; k <= 6; ++k) {
        const auto at = frameOf(600.0 * k - 10);
        s.disconnectWithQuery(at, serving);
        s.join(at + 500, serving);
    }
    return s;
}

inline std::vector<MistClientEvent> mistEvents() {
    const char* types[] = {"CLIENT_ASSOCIATION", "MARVIS_EVENT_CLIENT_DHCP_ACK", "CLIENT_AUTH_REASSOCIATION_11R",
                           "CLIENT_DEAUTHENTICATION", "MARVIS_EVENT_ROAMING_SUCCESS"};
    std::vector<MistClientEvent> events;
    for (int k = 0; k < 500; ++k) {
        MistClientEvent event;
        event.type = types[k % 5];
        event.timestamp = std::floor(timeOf(lastFrame) * k / 500);
        event.reasonCode = k % 5 == 3 ? std::optional<std::int64_t>(7) : std::nullopt;
        event.sinceAssociation = 0.2;
        event.bssid = k % 2 ? ap : otherAP;
        event.band = "5";
        event.channel = 36;
        events.push_back(std::move(event));
    }
    return events;
}

// The session after 10,000, 100,000 and 1,000,000 frames, played once and kept.
inline const SessionAnalyzer& sessionAfter(std::int64_t frames) {
    static const auto sessions = [] {
        std::map<std::int64_t, SessionAnalyzer> kept;
        const auto frames = script();
        Session session;
        session.spacing = spacing;
        const auto source = [&](std::int64_t i) {
            const auto found = frames.frames().find(i);
            return found != frames.frames().end() ? found->second : frameAt(i, spacing);
        };
        for (const std::int64_t until : {std::int64_t{10'000}, std::int64_t{100'000}, lastFrame}) {
            session.run(until - session.next, source);
            Session copy = session;
            copy.finish();
            kept.emplace(until, copy.analyzer);
        }
        return kept;
    }();
    return sessions.at(frames);
}

// A finished snapshot of the session after so many frames, with every member a build sets but the
// time axis.
inline const SessionSnapshot& snapshotAfter(std::int64_t frames) {
    static std::map<std::int64_t, SessionSnapshot> kept;
    if (const auto found = kept.find(frames); found != kept.end()) return found->second;
    const auto& analyzer = sessionAfter(frames);
    const auto configuration = HintConfiguration::defaults();
    SessionMetadata::Client watched;
    watched.address = client;
    const auto metadata = SessionMetadata::starting({watched}, ClockModel({{0.5, 0.01, 1.0}}), analyzer.configuration, 0.5);
    const ClockModel& clock = metadata.clock;
    SessionSnapshot snapshot(analyzer, nullptr, false);
    snapshot.metadata = metadata;
    snapshot.hintConfiguration = configuration;
    snapshot.facts = HintFacts::collectWithMist(analyzer, std::nullopt, std::nullopt, configuration, clock);
    snapshot.report = HintEngine::judgeSession(*snapshot.facts, analyzer, configuration, clock, false);
    snapshot.windowGrades = snapshot.report->windowGrades;
    snapshot.start = analyzer.frames.find(Radio::capA)->firstTime.value_or(0);
    snapshot.now = analyzer.lastFrameTime().value_or(snapshot.start);
    snapshot.finished = true;
    snapshot.timeline = TimelineEntry::build(analyzer, mistEvents(), {}, std::nullopt, std::nullopt, configuration.slowRoam,
                                             {}, snapshot.facts->disconnectsNotFromAP, snapshot.facts->roams, {},
                                             snapshot.now, false, clock);
    snapshot.series = Series::build(analyzer, std::nullopt, {}, snapshot.start);
    snapshot.links = ServingLink::derive(analyzer, &metadata);
    std::vector<RadioQuality> radios;
    for (const Radio radio : allRadios) {
        RadioQuality quality;
        quality.radio = radio;
        quality.frames = analyzer.frames.find(radio) ? analyzer.frames.find(radio)->frames : 0;
        radios.push_back(quality);
    }
    snapshot.radios = radios;
    snapshot.story = Story::build(snapshot);
    return kept.emplace(frames, std::move(snapshot)).first->second;
}

} // namespace veltrane::hoursession
