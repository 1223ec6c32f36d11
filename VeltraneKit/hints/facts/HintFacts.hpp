#pragma once

// Everything the hint rules read about one judged window of a session (or the whole session), as
// one flat value. Large, rarely present parts sit in shared immutable boxes so that a copy of the
// facts copies a pointer for each; a write stores a new box, so copies never see each other's writes.
//
// Each record lists its fields once in a table; equality, the JSON writer and the strict reader are
// all made from it (hints/base/FieldTable.hpp).

#include "analysis/AccessCategories.hpp"
#include "analysis/Direction.hpp"
#include "analysis/FirstTry.hpp"
#include "analysis/GroupTraffic.hpp"
#include "analysis/LinkCounters.hpp"
#include "analysis/RateCeiling.hpp"
#include "analysis/TXOP.hpp"
#include "analysis/channels/Band.hpp"
#include "capturefiles/CaptureSource.hpp"
#include "decode/base/BaseValues.hpp"
#include "elements/EquatableBox.hpp"
#include "elements/OperatingMode.hpp"
#include "events/CodeTables.hpp"
#include "events/DisconnectSender.hpp"
#include "events/EAPExchanges.hpp"
#include "events/GroupKeyRequests.hpp"
#include "events/KeyHandshakes.hpp"
#include "events/ReauthRequests.hpp"
#include "events/Roams.hpp"
#include "hints/base/FieldTable.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"
#include "hints/base/UsualLevel.hpp"
#include "hints/facts/DelayFacts.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistClientLimit.hpp"
#include "mist/MistRadioClients.hpp"
#include "mist/MistSeries.hpp"
#include "sensor/ClockModel.hpp"
#include "mist/MistView.hpp"
#include "session/SessionAnalyzer.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

class EventPositions;
class WindowTotals;

// Order statistics of an ascending list; none for an empty one. The percentiles take the element
// at round((n − 1) × q), halves away from zero.
std::optional<double> ninetiethPercentile(const std::vector<double>& sorted);
std::optional<double> tenthPercentile(const std::vector<double>& sorted);

template <typename T>
using Box = std::shared_ptr<const EquatableBox<T>>;

template <typename T>
Box<T> makeBox(std::optional<T> value) {
    if (!value) return nullptr;
    return std::make_shared<const EquatableBox<T>>(std::move(*value));
}

template <typename T>
std::optional<T> unbox(const Box<T>& box) {
    if (!box) return std::nullopt;
    return box->value;
}

struct HintFacts {
    // The whole session's part, and one window's view over it (hints/facts/History.hpp).
    struct LinkHistory;
    struct History;
    struct Context;
    struct Bands;
    static Bands bands(const LinkAnalyzer& client, const std::map<MACAddress, BSSEntry>& entries);

    // The client's stay on 2.4 GHz at the window's end.
    struct BandStay {
#define VELTRANE_FACTS_BAND_STAY(X)                                                                \
    X(std::optional<double>, start)                                                                \
    X(std::optional<double>, seconds)                                                              \
    X(std::optional<Band>, back)                                                                   \
    X(bool, short_)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_BAND_STAY)
        VELTRANE_FIELDS_VISIT(BandStay, VELTRANE_FACTS_BAND_STAY)
    };

    // The client fell silent while its AP kept sending to it.
    struct Silence {
#define VELTRANE_FACTS_SILENCE(X)                                                                  \
    X(double, time)                                                                                \
    X(double, seconds)                                                                             \
    X(std::int64_t, rts)                                                                           \
    X(std::int64_t, blockAckRequests)                                                              \
    X(std::int64_t, data)                                                                          \
    X(std::int64_t, answered)                                                                      \
    X(std::optional<double>, clientSignal)                                                         \
    X(std::optional<double>, backAfter)                                                            \
    X(bool, awaitingReturn)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_SILENCE)
        VELTRANE_FIELDS_VISIT(Silence, VELTRANE_FACTS_SILENCE)
    };

    // One deauthentication or disassociation frame of the client's link.
    struct Disconnect {
        // How close a Mist report must lie to the disconnect, s.
        static constexpr double mistNear = 3.0;

        // Who began the disconnect and what shows it.
        struct Order {
            // How far before a frame the client's own frames decide, s.
            static constexpr double lookBack = 1.0;
            enum class Sign { fromClient, logoff, clientDisconnect, protectedWhileHeard, keysDropped };
#define VELTRANE_FACTS_ORDER(X)                                                                    \
    X(std::optional<Initiator>, initiator)                                                         \
    X(std::optional<Sign>, sign)                                                                   \
    X(std::optional<double>, after)
            VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_ORDER)
            VELTRANE_FIELDS_VISIT(Order, VELTRANE_FACTS_ORDER)

            // How far back the client's frames are looked for at all, s.
            static constexpr double lookBackLimit = 2.0;

            // Who began the disconnect of `events[index]`, with whether PMF was in use.
            static Order find(const ChunkedList<Event>& events, const EventPositions& positions, std::size_t index,
                              std::optional<bool> pmf);
        };

        // Signs that a frame addressed to the client did not come from its AP.
        struct NotFromAP {
            // Beacons needed for the signal sign.
            static constexpr std::int64_t signalBeacons = 5;
            // The highest sequence number that rules out the sequence sign.
            static constexpr std::int64_t lowSequence = 3;
            enum class Sign { saQueryAnswered, signal, sequence };
#define VELTRANE_FACTS_NOT_FROM_AP(X)                                                              \
    X(Sign, sign, Sign::saQueryAnswered)                                                           \
    X(DisconnectSender, sender)
            VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_NOT_FROM_AP)
            VELTRANE_FIELDS_VISIT(NotFromAP, VELTRANE_FACTS_NOT_FROM_AP)

            static std::optional<NotFromAP> judge(const std::optional<DisconnectSender>& sender,
                                                  std::optional<std::int64_t> reason,
                                                  const HintConfiguration& configuration);
        };

#define VELTRANE_FACTS_DISCONNECT(X)                                                               \
    X(bool, fromClient)                                                                            \
    X(bool, disassociation)                                                                        \
    X(std::optional<std::int64_t>, reason)                                                         \
    X(std::optional<double>, rejoinAfter)                                                          \
    X(bool, awaitingRejoin)                                                                        \
    X(bool, broadcast)                                                                             \
    X(bool, reasonFromMist)                                                                        \
    X(bool, reasonInLaterPoll)                                                                     \
    X(bool, endsConnection)                                                                        \
    X(bool, radiusTimeout)                                                                         \
    X(std::optional<ReauthRequests::Series>, reauthentication)                                     \
    X(std::optional<ClientActivity::Second>, beforeReauthentication)                               \
    X(bool, mistReauthFailure)                                                                     \
    X(std::optional<GroupKeyRequests::Series>, groupKey)                                           \
    X(bool, followsDisconnect)                                                                     \
    X(std::optional<ClientActivity::Second>, before)                                               \
    X(std::optional<double>, time)                                                                 \
    X(std::optional<bool>, pmf)                                                                    \
    X(Order, order)                                                                                \
    X(bool, restOfLeaving)                                                                         \
    X(std::optional<APVendor>, vendor)                                                             \
    X(std::optional<NotFromAP>, notFromAP)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_DISCONNECT)
        VELTRANE_FIELDS_VISIT(Disconnect, VELTRANE_FACTS_DISCONNECT)

        // The frame itself gave no readable reason.
        bool reasonUnheard() const { return !reason || reasonFromMist; }

        // The fact of a deauthentication or disassociation event of the client's link, as far as
        // the frames tell it; none for any other event. `mistBSSIDs` are the BSSIDs Mist knows.
        // `positions` are those of `events` (EventPositions): every step below looks its events up
        // there rather than walking the list back to the client's latest join.
        static std::optional<Disconnect> fromEvent(const ChunkedList<Event>& events, const EventPositions& positions,
                                                   std::size_t index, const std::optional<LinkAnalyzer>& link,
                                                   const BSSTable& table, const std::set<MACAddress>& mistBSSIDs);
        // Whether the disconnect ended a connection that was established, not a join under way.
        static bool endsConnectionAt(const ChunkedList<Event>& events, const EventPositions& positions,
                                     std::size_t index);
        static std::optional<bool> pmfInUse(const ChunkedList<Event>& events, const EventPositions& positions,
                                            std::size_t index, const ClientProfile* profile, const BSSEntry* entry);
        // Another disconnect came since the client's latest join request.
        static bool followsEarlierDisconnect(const EventPositions& positions, std::size_t index);
        static std::optional<APVendor> vendorOf(const ChunkedList<Event>& events, std::size_t index,
                                                const BSSTable& table, const std::set<MACAddress>& mistBSSIDs);
        static std::optional<ReauthRequests::Series> reauthenticationSeries(const ChunkedList<Event>& events,
                                                                            const EventPositions& positions,
                                                                            std::size_t index,
                                                                            const std::optional<LinkAnalyzer>& link,
                                                                            const BSSTable& table);
        // The client's own disconnect only finished a leaving the client began just before.
        static bool isRestOfLeaving(const ChunkedList<Event>& events, const EventPositions& positions,
                                    std::size_t index, const std::optional<LinkAnalyzer>& link, const BSSTable& table,
                                    const std::set<MACAddress>& mistBSSIDs);
    };

    struct ChannelSwitch {
#define VELTRANE_FACTS_CHANNEL_SWITCH(X)                                                           \
    X(double, time)                                                                                \
    X(std::optional<std::int64_t>, from)                                                           \
    X(std::optional<bool>, fromDFS)                                                                \
    X(std::int64_t, to)                                                                            \
    X(bool, radar)                                                                                 \
    X(std::int64_t, mode)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_CHANNEL_SWITCH)
        VELTRANE_FIELDS_VISIT(ChannelSwitch, VELTRANE_FACTS_CHANNEL_SWITCH)
    };

    struct Refusal {
#define VELTRANE_FACTS_REFUSAL(X)                                                                  \
    X(double, time)                                                                                \
    X(std::int64_t, status)                                                                        \
    X(bool, association)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_REFUSAL)
        VELTRANE_FIELDS_VISIT(Refusal, VELTRANE_FACTS_REFUSAL)
    };

    struct M3Stall {
#define VELTRANE_FACTS_M3_STALL(X)                                                                 \
    X(double, time)                                                                                \
    X(bool, m1Acknowledged)                                                                        \
    X(std::int64_t, m3Attempts)                                                                    \
    X(bool, m3Acknowledged)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_M3_STALL)
        VELTRANE_FIELDS_VISIT(M3Stall, VELTRANE_FACTS_M3_STALL)
    };

    // What kind of join stopped after message 2.
    enum class Stall { passphrase, login, cachedKey, afterSAE };

    struct Neighbor {
#define VELTRANE_FACTS_NEIGHBOR(X)                                                                 \
    X(std::string, bssid)                                                                          \
    X(double, difference)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_NEIGHBOR)
        VELTRANE_FIELDS_VISIT(Neighbor, VELTRANE_FACTS_NEIGHBOR)
    };

    struct OtherBand {
#define VELTRANE_FACTS_OTHER_BAND(X)                                                               \
    X(std::string, bssid)                                                                          \
    X(Band, band, Band::ghz24)                                                                     \
    X(double, signal)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_OTHER_BAND)
        VELTRANE_FIELDS_VISIT(OtherBand, VELTRANE_FACTS_OTHER_BAND)
    };

    // BSS transition management of the window.
    struct BTM {
        struct Response {
#define VELTRANE_FACTS_BTM_RESPONSE(X)                                                             \
    X(double, time)                                                                                \
    X(std::int64_t, status)                                                                        \
    X(bool, imminent)                                                                              \
    X(std::optional<std::int64_t>, candidates)                                                     \
    X(bool, left)
            VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_BTM_RESPONSE)
            VELTRANE_FIELDS_VISIT(Response, VELTRANE_FACTS_BTM_RESPONSE)

            bool declined() const { return status != 0 && !left; }
        };
#define VELTRANE_FACTS_BTM(X)                                                                      \
    X(std::int64_t, requests)                                                                      \
    X(std::vector<Response>, responses)                                                            \
    X(std::int64_t, protectedActions)                                                              \
    X(bool, encrypted)                                                                             \
    X(std::optional<std::int64_t>, mistDeclined)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_BTM)
        VELTRANE_FIELDS_VISIT(BTM, VELTRANE_FACTS_BTM)

        std::vector<Response> declined() const;

        // How long after a response the client's leaving counts as following it, s.
        static constexpr double leaveWindow = 5.0;
        // How soon after the client's query a request counts as its answer, s.
        static constexpr double queryWindow = 0.5;

        static bool answersQuery(const ChunkedList<Event>& events, const EventPositions& positions,
                                 std::size_t request);
        static bool leftAfter(const ChunkedList<Event>& events, const EventPositions& positions, std::size_t response);
        static std::optional<std::size_t> requestFor(std::size_t response, const ChunkedList<Event>& events,
                                                     const EventPositions& positions,
                                                     const HintConfiguration& configuration);
    };

    struct RoamFact {
        // How far before a roam steering signs and refused fast transitions are looked for, s.
        static constexpr double lookBack = 5.0;
        // How soon after a client's query a steering sign counts as its answer, s.
        static constexpr double answerWindow = 0.5;
#define VELTRANE_FACTS_ROAM(X)                                                                     \
    X(double, time)                                                                                \
    X(std::string, from)                                                                           \
    X(std::string, to)                                                                             \
    X(Roam::Method, method, Roam::Method::other)                                                   \
    X(std::optional<std::int64_t>, akm)                                                            \
    X(std::string, outcome)                                                                        \
    X(std::optional<std::int64_t>, status)                                                         \
    X(std::optional<double>, duration)                                                             \
    X(std::optional<double>, offAir)                                                               \
    X(double, waitClient)                                                                          \
    X(double, waitAP)                                                                              \
    X(double, waitServer)                                                                          \
    X(bool, pmkid)                                                                                 \
    X(std::optional<bool>, offersFT)                                                               \
    X(std::optional<double>, signalChange)                                                         \
    X(bool, sameBand)                                                                              \
    X(bool, steered)                                                                               \
    X(std::optional<double>, clientSignal)                                                         \
    X(bool, fallback)                                                                              \
    X(bool, sentByAP)                                                                              \
    X(std::optional<double>, signalHeardBefore)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_ROAM)
        VELTRANE_FIELDS_VISIT(RoamFact, VELTRANE_FACTS_ROAM)

        // "the client 120 ms, RADIUS 0 ms": the waits above 0; empty when nothing waited.
        std::string waitText() const;
        // "3 dB weaker", "the same signal"; none without a signal change.
        std::optional<std::string> signalChangeText() const;

        // The starts of the refused fast-transition attempts among a list of roams, by the AP they
        // tried, ascending: whether a roam fell back after one is then a search, whatever the
        // number of roams a flood of refusals filed.
        class RefusedTransitions {
        public:
            explicit RefusedTransitions(const std::vector<Roam>& roams);
            // One of them to the roam's AP began before the roam did, at most `lookBack` before.
            bool before(const Roam& roam) const;

        private:
            std::map<MACAddress, std::vector<double>> starts_;
        };

        // The fact of one roam of the client, with the window's events, Mist view and tables.
        static RoamFact make(const Roam& roam, const Context& context);
        // The same with the refused attempts of the session's roams already gathered.
        static RoamFact make(const Roam& roam, const Context& context, const RefusedTransitions& refused);
    };

    // Whether a BSS offers fast transition for the client's AKM; none when the entry is missing,
    // announces no RSN element, or the AKM is unknown or has no fast-transition counterpart.
    static std::optional<bool> offersFT(const BSSEntry* entry, std::optional<std::int64_t> akm);

    // Uplink delivery of the serving AP's other stations.
    struct Others {
#define VELTRANE_FACTS_OTHERS(X)                                                                   \
    X(std::vector<double>, successes) /* ascending */                                              \
    X(std::int64_t, quiet)                                                                         \
    X(std::optional<double>, client)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_OTHERS)
        VELTRANE_FIELDS_VISIT(Others, VELTRANE_FACTS_OTHERS)

        Others() = default;
        Others(std::vector<double> successes, std::int64_t quiet, std::optional<double> client);
        void madeFromFields();

        std::optional<double> medianSuccess() const;
        std::optional<double> lowestSuccess() const;
        std::optional<double> highestSuccess() const;
    };

    struct GroupData {
#define VELTRANE_FACTS_GROUP_DATA(X)                                                               \
    X(GroupTraffic::Count, count)                                                                  \
    X(std::optional<std::int64_t>, dtimPeriod)                                                     \
    X(std::optional<std::int64_t>, beaconInterval)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_GROUP_DATA)
        VELTRANE_FIELDS_VISIT(GroupData, VELTRANE_FACTS_GROUP_DATA)

        std::optional<double> framesPerSecond() const;
        std::optional<double> airtimeShare() const;
        std::optional<double> dtimSeconds() const;
    };

    // Mist's view of the other clients on the serving AP's radio.
    struct RadioClients {
#define VELTRANE_FACTS_RADIO_CLIENTS(X)                                                            \
    X(std::int64_t, clients)                                                                       \
    X(std::int64_t, counted)                                                                       \
    X(std::vector<double>, sentAgain) /* ascending */                                              \
    X(std::vector<double>, snr) /* ascending */
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_RADIO_CLIENTS)
        VELTRANE_FIELDS_VISIT(RadioClients, VELTRANE_FACTS_RADIO_CLIENTS)

        RadioClients() = default;
        RadioClients(std::int64_t clients, std::int64_t counted, std::vector<double> sentAgain, std::vector<double> snr);
        void madeFromFields();

        std::optional<double> medianSentAgain() const;
        std::optional<double> worstSentAgain() const;
        std::optional<double> medianSNR() const;
        std::optional<double> worstSNR() const;
    };

    struct Rates {
#define VELTRANE_FACTS_RATES(X)                                                                    \
    X(std::optional<double>, median)                                                               \
    X(std::optional<RateCeiling>, ceiling)                                                         \
    X(std::int64_t, frames)                                                                        \
    X(std::int64_t, withStreams)                                                                   \
    X(std::int64_t, oneStream)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_RATES)
        VELTRANE_FIELDS_VISIT(Rates, VELTRANE_FACTS_RATES)

        std::optional<double> ceilingShare() const;
        std::optional<double> oneStreamShare() const;

        // The downlink rates of the window's link totals; none without downlink data frames.
        static std::optional<Rates> make(const std::map<std::int64_t, LinkInterval>& totals,
                                         const LinkAnalyzer& client, const Context& context);
    };

    // The reference client's facts of the window.
    struct Reference {
#define VELTRANE_FACTS_REFERENCE(X)                                                                \
    X(std::optional<double>, downlinkSuccess)                                                      \
    X(std::optional<double>, uplinkSuccess)                                                        \
    X(bool, roamed)                                                                                \
    X(bool, connected)                                                                             \
    X(bool, failedToConnect)                                                                       \
    X(std::optional<bool>, sameSSID)                                                               \
    X(std::optional<std::int64_t>, akm)                                                            \
    X(std::optional<double>, downlinkRetryFraction)                                                \
    X(std::optional<double>, downlinkCaptureShare)                                                 \
    X(std::optional<std::string>, serving)                                                         \
    X(std::optional<std::int64_t>, downlinkMedianMCS)                                              \
    X(Box<Rates>, ratesBox)                                                                        \
    X(std::optional<double>, uplinkRetryFraction)                                                  \
    X(std::optional<double>, uplinkCaptureShare)                                                   \
    X(std::int64_t, btmDeclined)                                                                   \
    X(bool, groupKeyTimeout)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_REFERENCE)
        VELTRANE_FIELDS_VISIT(Reference, VELTRANE_FACTS_REFERENCE)

        std::optional<Rates> rates() const { return unbox(ratesBox); }
        void setRates(std::optional<Rates> value) { ratesBox = makeBox(std::move(value)); }
        std::optional<double> trustedDownlinkRetry(const HintConfiguration& configuration) const;
        std::optional<double> trustedUplinkRetry(const HintConfiguration& configuration) const;

        // The reference link's facts of the window; none when it was neither heard nor did
        // anything in the window.
        static std::optional<Reference> collect(const LinkAnalyzer& link, const Context& context);
    };

    struct Joins {
        enum class Kind { login, reconnect, roam };
#define VELTRANE_FACTS_JOINS(X)                                                                    \
    X(std::vector<Kind>, kinds)                                                                    \
    X(double, since)                                                                               \
    X(std::optional<double>, startsAfter)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_JOINS)
        VELTRANE_FIELDS_VISIT(Joins, VELTRANE_FACTS_JOINS)

        static std::optional<Joins> collect(const ChunkedList<ConnectionTracker::Join>& joins,
                                            const HintConfiguration& configuration, double start, double end,
                                            double interval);
        // The same through the History's index of `joins` when `history` (may be null) has one.
        static std::optional<Joins> collect(const ChunkedList<ConnectionTracker::Join>& joins,
                                            const LinkHistory* history, const HintConfiguration& configuration,
                                            double start, double end, double interval);
    };

    struct TailLost {
#define VELTRANE_FACTS_TAIL_LOST(X)                                                                \
    X(std::int64_t, count)                                                                         \
    X(double, share)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_TAIL_LOST)
        VELTRANE_FIELDS_VISIT(TailLost, VELTRANE_FACTS_TAIL_LOST)
    };
    using TailLostMap = std::map<Direction, TailLost>;

    struct PowerSave {
#define VELTRANE_FACTS_POWER_SAVE(X)                                                               \
    X(std::int64_t, wakes)                                                                         \
    X(std::int64_t, failedAfterWake)                                                               \
    X(std::int64_t, failed)                                                                        \
    X(std::int64_t, dataAfterWake)                                                                 \
    X(std::int64_t, retriesAfterWake)                                                              \
    X(std::int64_t, retries)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_POWER_SAVE)
        VELTRANE_FIELDS_VISIT(PowerSave, VELTRANE_FACTS_POWER_SAVE)

        std::optional<double> failedAfterWakeShare() const;
        std::optional<double> retriesPerWakeData() const;
        std::optional<double> retriesAfterWakeShare() const;
    };

    // What one direction of the link carried at layer 2.
    struct Carried {
#define VELTRANE_FACTS_CARRIED(X)                                                                  \
    X(double, mbps)                                                                                \
    X(double, decoded)                                                                             \
    X(std::optional<double>, airtime)                                                              \
    X(std::optional<double>, mpduRate)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_CARRIED)
        VELTRANE_FIELDS_VISIT(Carried, VELTRANE_FACTS_CARRIED)

        // The carried rate less 58 bytes of framing per MPDU, never below 0.
        std::optional<double> payloadMbps() const;
        // Mbit/s per second of airtime.
        std::optional<double> onAir() const;
    };

    struct RateFacts {
#define VELTRANE_FACTS_RATE_FACTS(X)                                                               \
    X(std::optional<Rates>, downlink)                                                              \
    X(std::optional<FirstTryCounts>, firstTries)                                                   \
    X(std::optional<double>, uplinkMedian)                                                         \
    X(std::optional<OperatingMode>, operatingMode)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_RATE_FACTS)
        VELTRANE_FIELDS_VISIT(RateFacts, VELTRANE_FACTS_RATE_FACTS)
    };

    struct Call {
#define VELTRANE_FACTS_CALL(X)                                                                     \
    X(CallRhythm, rhythm)                                                                          \
    X(std::optional<std::string>, edca)                                                            \
    X(std::optional<std::vector<std::string>>, admissionControl)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_FACTS_CALL)
        VELTRANE_FIELDS_VISIT(Call, VELTRANE_FACTS_CALL)

        // The rhythm with what the serving AP announces for the call's categories and voice;
        // `entry` is the serving AP's, null when it is not known.
        static Call make(const CallRhythm& rhythm, const BSSEntry* entry);
        // The same for the AP that the facts name as serving.
        static Call make(const CallRhythm& rhythm, const HintFacts& facts, const Context& context);
        // "voice (TID 6 or 7), 50 small frames/s, 96% on a 20 ms beat" for one direction.
        Evidence text(Direction direction) const;
    };

    // The one shared object of the facts: copies of one window's facts hold the same instance.
    class AccessCategories {
    public:
        using Counts = AccessCategoryCountsByDirection;
        AccessCategories(Counts counts, std::optional<Call> call) : counts(std::move(counts)), call(std::move(call)) {}

        const Counts counts;
        const std::optional<Call> call;

        friend bool operator==(const AccessCategories& a, const AccessCategories& b) {
            return &a == &b || (a.counts == b.counts && a.call == b.call);
        }
        nlohmann::json encodeTo(std::string_view path) const;
        static AccessCategories decodeFrom(const nlohmann::json& j, std::string_view path);
    };
    using AccessCategoriesRef = std::shared_ptr<const AccessCategories>;

#define VELTRANE_HINT_FACTS(X) \
    X(std::optional<double>, downlinkSuccess) \
    X(std::optional<double>, uplinkSuccess) \
    X(bool, sessionTraffic) \
    X(std::optional<double>, downlinkRetryFraction) \
    X(std::optional<double>, uplinkRetryFraction) \
    X(std::optional<double>, downlinkCaptureShare) \
    X(std::optional<double>, uplinkCaptureShare) \
    X(TailLostMap, tailLost) \
    X(AccessCategoriesRef, accessCategories) \
    X(std::optional<TxopCounts>, downlinkTXOP) \
    X(std::optional<TxopCounts>, uplinkTXOP) \
    X(std::optional<PowerSave>, powerSave) \
    X(Box<DelayFacts>, delaysBox) \
    X(std::optional<std::string>, serving) \
    X(std::optional<double>, apSignal) \
    X(std::optional<std::int64_t>, apBeacons) \
    X(std::optional<double>, clientSignal) \
    X(std::optional<Neighbor>, neighbor) \
    X(std::set<Band>, servingBands) \
    X(std::set<Band>, clientBands) \
    X(std::vector<OtherBand>, otherBands) \
    X(std::set<Band>, trafficBands) \
    X(Box<BandStay>, bandStayBox) \
    X(bool, roamed) \
    X(BTM, btm) \
    X(std::vector<Disconnect>, disconnects) \
    X(std::vector<Disconnect>, disconnectsNotFromAP) \
    X(std::vector<std::int64_t>, saeStatuses) \
    X(bool, stalledAfterM2) \
    X(std::optional<double>, stallTime) \
    X(std::int64_t, keyHandshakes) \
    X(std::vector<M3Stall>, m3Stalls) \
    X(bool, loginCaptured) \
    X(std::vector<Silence>, silences) \
    X(std::int64_t, unansweredJoins) \
    X(std::optional<double>, unansweredJoinTime) \
    X(std::optional<Stall>, stall) \
    X(bool, eapFailure) \
    X(std::optional<double>, eapFailureTime) \
    X(bool, connected) \
    X(std::optional<double>, radiusLatencyMax) \
    X(std::optional<EAPExchange::Unanswered>, radiusUnanswered) \
    X(std::optional<double>, radiusTime) \
    X(std::optional<double>, eapFailureWait) \
    X(bool, eapClientAlert) \
    X(std::optional<double>, eapClientLeft) \
    X(bool, eapClientHeard) \
    X(bool, eapRejectedByRADIUS) \
    X(std::int64_t, saeConfirmFailures) \
    X(std::optional<double>, saeConfirmFailureTime) \
    X(std::optional<double>, saeTime) \
    X(std::optional<std::int64_t>, akm) \
    X(std::optional<ChannelSwitch>, channelSwitch) \
    X(std::vector<Refusal>, refusals) \
    X(bool, probeStorm) \
    X(std::optional<std::int64_t>, probeStormCount) \
    X(std::optional<double>, probeStormWindow) \
    X(std::optional<std::int64_t>, probeStormThreshold) \
    X(std::optional<double>, probeStormTime) \
    X(std::vector<double>, coChannelSignals) \
    X(std::optional<std::string>, protection) \
    X(std::optional<double>, qbssUtilization) \
    X(std::optional<double>, clientAirtimeShare) \
    X(std::optional<Carried>, downlinkCarried) \
    X(std::optional<Carried>, uplinkCarried) \
    X(std::optional<MistView::RadioLoad>, mistLoad) \
    X(std::optional<std::int64_t>, downlinkMedianMCS) \
    X(Box<RateFacts>, rateFacts) \
    X(std::int64_t, dropped) \
    X(std::optional<double>, dropFraction) \
    X(std::optional<std::int64_t>, dropBurst) \
    X(std::vector<SessionAnalyzer::SlowPort>, slowPorts) \
    X(bool, usbSpeedKnown) \
    X(bool, clientAddressHeard) \
    X(double, captureSpan) \
    X(std::set<CaptureSource::Limit>, sourceLimits) \
    X(CapturePlace, place, CapturePlace::client) \
    X(bool, clientSearched) \
    X(bool, macAsleep) \
    X(bool, sensorAway) \
    X(bool, radioDeaf) \
    X(bool, clientAbsent) \
    X(bool, awaitingWindow) \
    X(std::vector<SessionAnalyzer::UnseenRoam>, unseenRoams) \
    X(std::optional<Joins>, joins) \
    X(std::optional<double>, sequenceGapFraction) \
    X(std::optional<double>, beaconGap) \
    X(std::optional<double>, beaconGapStart) \
    X(std::optional<std::int64_t>, powerCapabilityMax) \
    X(std::optional<Reference>, reference) \
    X(std::optional<Others>, others) \
    X(Box<GroupData>, groupDataBox) \
    X(std::shared_ptr<const MistView>, mist) \
    X(std::optional<double>, mistSentAgain) \
    X(std::optional<RadioClients>, radioClients) \
    X(std::optional<std::vector<MistView::IPService>>, ipServices) \
    X(std::optional<std::vector<MistAPRead>>, apReads) \
    X(std::optional<bool>, siteAP) \
    X(std::optional<MistClientLimit>, clientLimit) \
    X(std::vector<MistAPRead::Restart>, apRestarts) \
    X(std::vector<MistAPEvent>, apEvents) \
    X(std::optional<MistAPEvent>, apChannelChange) \
    X(std::shared_ptr<const MistSeries>, mistSeries) \
    X(std::vector<RoamFact>, roams) \
    X(double, weakerRoamMargin, 6.0) \
    X(std::optional<TimeWindow>, window) \
    X(std::optional<UsualLevel>, usualLevel)

    VELTRANE_FIELDS_MEMBERS(VELTRANE_HINT_FACTS)
    VELTRANE_FIELDS_VISIT(HintFacts, VELTRANE_HINT_FACTS)

    // ---- boxes ----
    std::optional<DelayFacts> delays() const { return unbox(delaysBox); }
    void setDelays(std::optional<DelayFacts> value) { delaysBox = makeBox(std::move(value)); }
    std::optional<BandStay> bandStay() const { return unbox(bandStayBox); }
    void setBandStay(std::optional<BandStay> value) { bandStayBox = makeBox(std::move(value)); }
    std::optional<GroupData> groupData() const { return unbox(groupDataBox); }
    void setGroupData(std::optional<GroupData> value) { groupDataBox = makeBox(std::move(value)); }
    // The parts of the rate facts; writing one leaves no box when all four end up absent.
    std::optional<Rates> downlinkRates() const;
    std::optional<FirstTryCounts> firstTries() const;
    std::optional<double> uplinkMedian() const;
    std::optional<double> uplinkMedianRate() const { return uplinkMedian(); }
    std::optional<OperatingMode> operatingMode() const;
    void setDownlinkRates(std::optional<Rates> value);
    void setFirstTries(std::optional<FirstTryCounts> value);
    void setUplinkMedian(std::optional<double> value);
    void setOperatingMode(std::optional<OperatingMode> value);

    // ---- derived values ----
    std::optional<double> mistRetryFallback(const HintConfiguration& configuration) const;
    std::optional<double> ownBusyShare(const HintConfiguration& configuration) const;
    bool lastDisconnectOpen() const;
    std::string roamCountText() const;
    // The retry value when the success and the capture share are present and the capture share is
    // at least retransmitCaptureShare.
    static std::optional<double> trustedRetry(std::optional<double> success, std::optional<double> retry,
                                              std::optional<double> captureShare,
                                              const HintConfiguration& configuration);

    // ---- the builders of one window, each a step on the facts being built ----
    void collectDelivery(const Context& context);
    void collectServing(const Context& context);
    // The client's share of the air, over the link totals of one frequency (all without one).
    void collectAirtime(const Context& context, std::optional<std::int64_t> frequency);
    void collectConnection(const Context& context);
    void collectBands(const Context& context);
    void collectOthers(const Context& context);
    void collectGroupData(const Context& context);

    static DirectionMetrics directionSums(const std::map<std::int64_t, LinkInterval>& totals, Direction direction);
    static std::optional<double> captureShare(const std::map<Direction, BlockAckCounts>& counts, Direction direction,
                                              const HintConfiguration& configuration);
    static std::optional<TxopCounts> txopFact(Direction direction, const std::map<Direction, TxopCounts>& counts,
                                              const HintConfiguration& configuration);
    static std::optional<Carried> carriedFact(const DirectionMetrics& sums, Direction direction,
                                              const std::map<Direction, BlockAckCounts>& counts, double span);
    // The mean uplink signal on a channel, from statistics keyed by primary frequency, with the
    // band's offset.
    static std::optional<double> channelSignal(const std::map<std::int64_t, SignalStats>& uplinkByFrequency,
                                               const std::optional<ChannelInfo>& channel,
                                               const EngineConfiguration& configuration);
    // The mean signal of the client's uplink frames from `from` to `to` on the primary frequency of
    // the channel that the BSS serving the client at `to` was on then, with that band's offset; none
    // without a client link, a known serving BSS or such a frame. A running session's recent level.
    static std::optional<double> recentClientSignal(const SessionAnalyzer& session, double from, double to);
    static std::optional<std::int64_t> dtimPeriod(const BSSEntry* serving, const BSSEntry* transmitter);
    // The facts with a `notFromAP` of a list, by time. The story and the timeline look up the fact
    // of every disconnect they tell, and a forged flood makes both the disconnects and the facts
    // many: each look-up here is a binary search, not a walk over the list.
    class DisconnectIndex {
    public:
        struct Entry {
            double time = 0;
            std::size_t position = 0; ///< in the list the index was made from
            bool pmf = false;         ///< the fact says PMF was in use
            bool endsConnection = false;
        };

        DisconnectIndex() = default;
        explicit DisconnectIndex(const std::vector<Disconnect>& facts);

        // The first fact in list order with a `notFromAP` whose time lies within a microsecond of
        // `time`; none when there is none.
        const Entry* find(double time) const;

    private:
        std::vector<Entry> entries_; ///< by time, then position
        std::vector<double> times_;  ///< theirs, searched apart
        // The list's times never decrease, so that the first match by time is the first in the list.
        bool inListOrder_ = true;
    };
    // What kind of join a handshake that stopped after message 2 was; none when nothing tells.
    // (The member `stall` holds it for the window's latest such handshake.)
    static std::optional<Stall> stallOf(const KeyHandshake& handshake);

    // ---- texts and the values they are made of ----
    std::optional<std::string> untestedReason() const;
    std::optional<std::string> sequenceGapText() const;
    std::optional<std::string> carriedEvidence(const HintConfiguration& configuration) const;
    std::optional<std::string> airtimeText(Direction direction, std::optional<std::string_view> word, bool withAirtime,
                                           const HintConfiguration& configuration) const;
    const std::optional<Carried>& carried(Direction direction) const;
    std::optional<double> carriedFraction(Direction direction) const;
    std::optional<double> channelFree() const;
    std::optional<double> othersBusy() const;
    bool hasSourceLimits() const { return !sourceLimits.empty(); }
    // The reference client is on the client's AP and carried traffic of its own in the window.
    bool referenceOnClientAP() const;
    std::optional<double> retransmitMeasure(const HintConfiguration& configuration) const;
    std::optional<double> retransmitHigh(const HintConfiguration& configuration) const;
    std::optional<double> uplinkRetransmitMeasure(const HintConfiguration& configuration) const;
    std::optional<double> uplinkRetransmitHigh(const HintConfiguration& configuration) const;

    // ---- collecting a window ----
    // A channel switch the AP announced on the air.
    struct AnnouncedSwitch {
        double time = 0;
        std::int64_t channel = 0;
    };

    // The facts of a window (the whole session without one) before the second pass. A caller's
    // `view` is used as it is; else the window's view comes from the History's parsed series, or
    // from `series` when the History has none. The facts keep `series` as given.
    static HintFacts collect(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                             const std::optional<MistView>& view, const std::optional<MistSeries>& series,
                             const HintConfiguration& configuration, const ClockModel& clock,
                             std::shared_ptr<const History> history, WindowSignalSums* signalSums = nullptr,
                             WindowTotals* windowTotals = nullptr);
    static HintFacts collect(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                             const std::optional<MistView>& view, const HintConfiguration& configuration,
                             const ClockModel& clock, std::shared_ptr<const History> history,
                             WindowSignalSums* signalSums = nullptr,
                             WindowTotals* windowTotals = nullptr);
    // The same with a view the facts share rather than copy: the view over every poll of a long
    // live session is large, and every build's windows read it.
    static HintFacts collect(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                             std::shared_ptr<const MistView> view, const std::optional<MistSeries>& series,
                             const HintConfiguration& configuration, const ClockModel& clock,
                             std::shared_ptr<const History> history, WindowSignalSums* signalSums = nullptr,
                             WindowTotals* windowTotals = nullptr);
    // A fresh History of the session and the series, collect and finish.
    static HintFacts forWindow(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                               const std::optional<MistView>& view, const std::optional<MistSeries>& series,
                               const HintConfiguration& configuration, const ClockModel& clock);
    static HintFacts forWindow(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                               const std::optional<MistView>& view, const HintConfiguration& configuration,
                               const ClockModel& clock);
    // A Mist series prepared for judging (MistSeries::Parsed) and what every poll of it brought,
    // with its client limit: the same for every History of one series, so shared between them
    // rather than prepared again for each.
    // `series`, when its holder shares it, is the series prepared itself, which the facts then share
    // rather than copy: a live session's series grows with every poll.
    struct PreparedMist {
        std::shared_ptr<const MistSeries::Parsed> parsed; // never null
        std::shared_ptr<const MistView> everyPoll;        // null when the series knows nothing
        std::shared_ptr<const MistSeries> series;         // null: the facts copy theirs
        static PreparedMist of(const MistSeries& series);
    };

    // The same, handing back in `collected` the History the facts were collected from, for judging
    // them (HintEngine::judgeSession) without collecting the session again. `prepared`, when given,
    // must be the preparation of `series`; `earlier`, when given, a History of this session as it
    // was before (History::collect), which the new one extends.
    static HintFacts forWindow(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                               const std::optional<MistView>& view, const std::optional<MistSeries>& series,
                               const HintConfiguration& configuration, const ClockModel& clock,
                               std::shared_ptr<const History>& collected, const PreparedMist* prepared = nullptr,
                               const History* earlier = nullptr);
    // With a window and a series, the window reads the view over every poll and the facts keep no
    // series; otherwise the series goes through as given.
    static HintFacts collectWithMist(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                                     const std::optional<MistSeries>& series, const HintConfiguration& configuration,
                                     const ClockModel& clock);
    static HintFacts collectWithMist(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                                     const HintConfiguration& configuration, const ClockModel& clock);
    static HintFacts collectWithMist(const SessionAnalyzer& session, const std::optional<TimeWindow>& window,
                                     const std::optional<MistSeries>& series, const HintConfiguration& configuration,
                                     const ClockModel& clock, std::shared_ptr<const History>& collected,
                                     const PreparedMist* prepared = nullptr, const History* earlier = nullptr);
    // The second pass, once, right after collect, with the same session and History.
    void finish(const SessionAnalyzer& session, const History& history, const HintConfiguration& configuration,
                const ClockModel& clock);

    static void collectAccessCategories(const Context& context, HintFacts& facts);
    static void collectLogin(const Context& context, HintFacts& facts);
    static void collectRoams(const Context& context, HintFacts& facts);
    // Whether the AP answered the join attempt at `index` within a second.
    static bool joinAnswered(std::size_t index, const ChunkedList<Event>& events, const EventPositions& positions);

    static std::optional<std::vector<MistView::IPService>> collectIPServices(const MistView* view,
                                                                             const std::optional<TimeWindow>& window,
                                                                             const ClockModel& clock, double first,
                                                                             double last);
    // The serving AP's read at the window's end and one read of it at least 110 s older.
    static std::optional<std::vector<MistAPRead>> collectAPReads(const MistView* view,
                                                                 const std::optional<TimeWindow>& window,
                                                                 const ClockModel& clock,
                                                                 std::optional<MACAddress> serving,
                                                                 const SessionAnalyzer& session,
                                                                 const MLOMapping* mapping);
    static std::vector<MistAPRead::Restart> collectAPRestarts(const MistView* view,
                                                              const std::optional<TimeWindow>& window,
                                                              const ClockModel& clock, const SessionAnalyzer& session,
                                                              double first, double last, const MLOMapping* mapping,
                                                              const History* history = nullptr);
    // Whether a Mist AP read is of the BSS: by its BSSID or address, else by a radio address in
    // the same family.
    static bool describes(const MistAPRead& read, MACAddress bssid, const BSSTable& table, const MLOMapping* mapping);

    // `history` (may be null) is the session's: its serving timeline and the roams it saw unseen.
    static std::optional<Silence> silence(const ClientSilence::Stretch& stretch, const SessionAnalyzer& session,
                                          const HintConfiguration& configuration, double last,
                                          const History* history = nullptr);
    static std::optional<RadioClients> collectRadioClients(const std::vector<MistRadioClients>& reads,
                                                           std::int64_t radioClientFrames);
    // The events near the span s0 to s1 (sensor clock), on the sensor clock.
    static std::vector<MistAPEvent> collectAPEvents(const std::vector<MistAPEvent>& events,
                                                    const std::set<Band>& servingBands, const ClockModel& clock,
                                                    double from, double to);
    static std::optional<MistAPEvent> findChannelChange(const std::vector<MistAPEvent>& events,
                                                        const std::set<MACAddress>& aps,
                                                        const std::vector<AnnouncedSwitch>& switches, double from,
                                                        double to, double near);
    // The client connected after `time`: protected data or a completed handshake later.
    static bool connectedAfter(const LinkAnalyzer* client, const History& history, double time);

    // ---- JSON ----
    nlohmann::json toJSON() const;
    static HintFacts fromJSON(const nlohmann::json& j);
};

// The stored texts, equal to the case names.
std::span<const std::pair<HintFacts::Stall, std::string_view>> enumTexts(HintFacts::Stall);
std::span<const std::pair<HintFacts::Joins::Kind, std::string_view>> enumTexts(HintFacts::Joins::Kind);
std::span<const std::pair<HintFacts::Disconnect::Order::Sign, std::string_view>> enumTexts(
    HintFacts::Disconnect::Order::Sign);
std::span<const std::pair<HintFacts::Disconnect::NotFromAP::Sign, std::string_view>> enumTexts(
    HintFacts::Disconnect::NotFromAP::Sign);
std::optional<HintFacts::Stall> stallFromRaw(std::string_view text);
std::optional<HintFacts::Joins::Kind> joinsKindFromRaw(std::string_view text);

// "AP side" … and "On the AP side" …
std::string_view label(Outcome outcome);
std::string_view heading(Outcome outcome);
inline constexpr std::array<Outcome, 6> allOutcomes{Outcome::apSide,   Outcome::clientSide,       Outcome::rfEnvironment,
                                                   Outcome::upstream, Outcome::measurementLimit, Outcome::undecided};

// "the same signal", "6.5 dB weaker", "2 dB stronger".
std::string signalDifferenceWords(double difference);

std::string othersUplinkText(std::optional<double> uplinkSuccess, const HintFacts::Others& others);
std::string radioClientsText(const HintFacts::RadioClients& clients);

void to_json(nlohmann::json& j, const HintFacts& facts);
void from_json(const nlohmann::json& j, HintFacts& facts);

} // namespace veltrane
