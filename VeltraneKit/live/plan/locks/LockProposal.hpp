#pragma once

// Where the sensor's two capture radios are to listen: at most one lock a radio, each on a BSS (or a
// channel alone) with the width and centre to tune to, why it was chosen and what the radio will
// miss there. The live plan turns a lock into a tune, reports the proposal and stores the reason's
// text with the tune in session.json, where the tune reason's kind is read back from those words:
// the reason texts are a stored format.
//
// Plain values, compared field by field; none is written as JSON.

#include "analysis/channels/Band.hpp"
#include "analysis/channels/ChannelInfo.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "sensor/SensorCommand.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace veltrane {

struct LockProposal {
    // Why a BSS or channel was chosen, cases in order of the planner's preference.
    struct Reason {
        // Another link of the client's own multi-link association.
        struct MLOLink {
            std::optional<std::int64_t> linkID;
            friend bool operator==(const MLOLink&, const MLOLink&) = default;
        };
        // Another link (affiliated BSS) of the serving AP MLD.
        struct APMLDLink {
            std::optional<std::int64_t> linkID;
            friend bool operator==(const APMLDLink&, const APMLDLink&) = default;
        };
        // The strongest BSS of the serving SSID on the serving band.
        struct StrongestNeighbor {
            double difference = 0; ///< its signal minus the serving BSS's, dB
            friend bool operator==(const StrongestNeighbor&, const StrongestNeighbor&) = default;
        };
        // A BSS of the serving SSID on another band.
        struct OtherBand {
            Band band = Band::ghz24;
            bool sameAP = false; ///< one of the client's AP radios serves it
            friend bool operator==(const OtherBand&, const OtherBand&) = default;
        };
        // Named in a BSS transition request or an 802.11k neighbour report.
        struct Candidate {
            std::optional<std::int64_t> preference;
            friend bool operator==(const Candidate&, const Candidate&) = default;
        };
        // The roam target chosen for capB.
        struct Chosen {
            std::optional<std::string> name;
            friend bool operator==(const Chosen&, const Chosen&) = default;
        };
        // The BSS that serves the client.
        struct Serving {
            friend bool operator==(const Serving&, const Serving&) = default;
        };

        using Value = std::variant<MLOLink, APMLDLink, StrongestNeighbor, OtherBand, Candidate, Chosen, Serving>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Reason(Case reason) : value(std::move(reason)) {}

        // "MLO link 2 of the client", "another band of the client’s AP, 6 GHz", "serving", ...: the
        // text shown and stored with the tune.
        std::string description() const;

        friend bool operator==(const Reason&, const Reason&) = default;
    };

    // What a locked radio will miss or hear badly.
    struct Warning {
        // The BSS is wider than the radio listens: it hears `monitor` MHz of `bss`.
        struct NarrowerThanBSS {
            int bss = 0;
            int monitor = 0;
            friend bool operator==(const NarrowerThanBSS&, const NarrowerThanBSS&) = default;
        };
        // A lock on 2.4 GHz, where a radio on USB 3 has a raised noise floor.
        struct USB3NoiseOn24GHz {
            friend bool operator==(const USB3NoiseOn24GHz&, const USB3NoiseOn24GHz&) = default;
        };

        using Value = std::variant<NarrowerThanBSS, USB3NoiseOn24GHz>;
        Value value;

        template <class Case>
            requires std::is_constructible_v<Value, Case>
        Warning(Case warning) : value(std::move(warning)) {}

        friend bool operator==(const Warning&, const Warning&) = default;
    };

    // One radio's lock. Made only from its channel, so the monitor settings always follow the rule:
    // a channel of up to 160 MHz is heard whole at its own centre; a 320 MHz channel through the
    // 160 MHz block that holds its primary, an 80+80 MHz channel through the primary's 80 MHz
    // block, each with narrowerThanBSS; a lock on 2.4 GHz adds usb3NoiseOn24GHz after it. No radio is
    // ever tuned wider than 160 MHz.
    class Lock {
    public:
        // `bssid` none: a lock on the channel alone.
        Lock(Radio radio, std::optional<MACAddress> bssid, ChannelInfo channel, Reason reason);

        Radio radio() const { return radio_; }
        const std::optional<MACAddress>& bssid() const { return bssid_; }
        // The BSS's channel as heard, or the one derived from a roam target.
        const ChannelInfo& channel() const { return channel_; }
        int monitorWidth() const { return monitorWidth_; } ///< MHz
        const std::optional<int>& monitorCenter1MHz() const { return monitorCenter1MHz_; }
        const Reason& reason() const { return reason_; }
        // At most two, narrowerThanBSS first.
        const std::vector<Warning>& warnings() const { return warnings_; }

        // The tune that puts the radio on the lock: the channel's primary at the monitor width and
        // centre (no centre when none is known).
        SensorCommand tune() const;

        friend bool operator==(const Lock&, const Lock&) = default;

    private:
        Radio radio_;
        std::optional<MACAddress> bssid_;
        ChannelInfo channel_;
        int monitorWidth_ = 20;
        std::optional<int> monitorCenter1MHz_;
        Reason reason_;
        std::vector<Warning> warnings_;
    };

    std::optional<Lock> capA;
    std::optional<Lock> capB;

    // The tune of capA, then of capB, each only when that radio has a lock.
    std::vector<SensorCommand> tunes() const;

    friend bool operator==(const LockProposal&, const LockProposal&) = default;
};

// A roam target chosen for capB: where to listen, and the AP radio or radios to watch there.
struct RoamTarget {
    SweepChannel channel;
    std::optional<std::string> name; ///< shown, and carried into the reason chosen
    std::vector<MACAddress> radios;  ///< may be empty when only a channel is given

    friend bool operator==(const RoamTarget&, const RoamTarget&) = default;
};

// The client's bands as the planner weighs them.
struct ClientBands {
    std::set<Band> used;    ///< served on in this session
    std::set<Band> capable; ///< declared by the client

    friend bool operator==(const ClientBands&, const ClientBands&) = default;
};

} // namespace veltrane
