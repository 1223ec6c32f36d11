/*
 * Defines the summary as a tree of plain structs whose fields are written once, in a list macro
 * per struct. Each struct hands its list to VELTRANE_FIELDS_MEMBERS and VELTRANE_FIELDS_VISIT, and
 * json, fromJSON and fromText then work on the whole tree through the field table. The static init
 * and of functions turn analysis objects into these structs. describe fills everything but the
 * verdict, and setVerdict adds that from a report.
 */
#pragma once

// A compact, machine-readable digest of one analysed session: the capture of each radio, the APs
// heard, the AP multi-link devices, the client's and the reference client's links, the session's
// anomalies and, when the session was judged, the verdict as one-line texts. Every member is a
// plain text, number, boolean or array of them, so the JSON reads without any analysis type.
//
// Built on the caller's task from values it was given; the analyzer is only read.

#include "hints/base/FieldTable.hpp"
#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "mist/MistSeries.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// The types declared here appear below only in function signatures, as references, as arguments of
// a container taken by reference or as a return type. A declaration is enough for that and keeps
// the analyzer's headers out of this one. A source that defines or calls these functions needs the
// full definitions.
class BlockAckTracker;
class LinkAnalyzer;
// An enum class declared without a base has int as its underlying type, which makes it a complete
// type already here. The definition must keep int, or the two declarations no longer agree and the
// build fails.
enum class Direction;
struct DelayHistogram;
struct DelayKey;
struct TxopCounts;
class SessionAnalyzer;
struct Anomaly;
struct BSSEntry;
struct ClientProfile;
struct ClockModel;
// sessionFacts returns this type by value. Declaring such a function works with an incomplete
// type, but calling it does not, so a caller must include the definition.
struct HintFacts;
struct MLOMapping;
struct Roam;

// The verdict lives here as finished lines of text. A summary read back from JSON can therefore be
// shown again, but its hints and answers cannot be turned back into Hint and Answer objects.
struct SessionSummary {
    // The optional counters keep "not known" apart from zero: an absent `dropped` says nothing
    // about losses, while 0 is a count. `frames` has no such state and starts at 0.
    struct Capture {
// Each X names a type and a field, and for numbers and booleans also a starting value. Strings,
// optionals and vectors need none, since they start empty by themselves, while a plain integer
// without one would start undefined. A new number or boolean in any of these lists should carry
// its 0 or false. Macros ignore struct scope, so every list needs a name of its own within the
// whole program that includes this header.
#define VELTRANE_SUMMARY_CAPTURE(X)                                                                \
    X(std::string, radio)                                                                          \
    X(std::int64_t, frames, 0)                                                                     \
    X(std::optional<std::int64_t>, dropped)                                                        \
    X(std::optional<std::int64_t>, interfaceDropped)                                               \
    X(std::optional<std::int64_t>, written)
        // Members and visit are both fed from the one list, so a field added there reaches both at
        // once. A member declared by hand beside the macro would be unknown to the visit. Renaming
        // a field also changes the JSON that readers of older summaries expect.
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_CAPTURE)
        VELTRANE_FIELDS_VISIT(Capture, VELTRANE_SUMMARY_CAPTURE)
    };

    // `duplicateBeacon` has three states: true, false and not known. A reader that treats an
    // absent value as false loses that difference.
    struct BSS {
// Remarks within a list must be block comments. The backslash joins the lines before comments are
// removed, so a line comment after one field would swallow all the fields behind it.
#define VELTRANE_SUMMARY_BSS(X)                                                                    \
    X(std::string, bssid)                                                                          \
    X(std::optional<std::string>, ssid)                                                            \
    X(std::optional<std::string>, channel)                                                         \
    X(std::optional<std::string>, phy)                                                             \
    X(std::optional<std::string>, mld)                                                             \
    X(std::optional<std::int64_t>, linkID)                                                         \
    X(std::optional<std::string>, transmittedBSSID)                                                \
    X(std::optional<bool>, duplicateBeacon)                                                        \
    X(std::optional<double>, signal) /* dBm */                                                     \
    X(std::vector<std::string>, sources)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_BSS)
        VELTRANE_FIELDS_VISIT(BSS, VELTRANE_SUMMARY_BSS)

        static BSS init(const BSSEntry& entry);
    };

    // Block acknowledgements of one direction over the whole session.
    struct BlockAcks {
// `success` is a share, so 95 percent is stored as 0.95 and not as 95. It is optional because
// there may be no share to give; a NaN in its place would make json throw. The counts are plain
// integers and always have a value.
#define VELTRANE_SUMMARY_BLOCK_ACKS(X)                                                             \
    X(std::string, direction)                                                                      \
    X(std::int64_t, blockAcks, 0)                                                                  \
    X(std::int64_t, delivered, 0)                                                                  \
    X(std::int64_t, failed, 0)                                                                     \
    X(std::int64_t, confirmedByRetry, 0)                                                           \
    X(std::int64_t, empty, 0)                                                                      \
    X(std::int64_t, captured, 0)                                                                   \
    X(std::int64_t, tailLost, 0)                                                                   \
    X(std::optional<double>, success) /* share 0 to 1 */                                           \
    X(std::int64_t, intervals, 0)                                                                  \
    X(std::int64_t, intervalsWithRate, 0)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_BLOCK_ACKS)
        VELTRANE_FIELDS_VISIT(BlockAcks, VELTRANE_SUMMARY_BLOCK_ACKS)

        // Downlink, then uplink, for each direction with whole-session counts.
        static std::vector<BlockAcks> of(const BlockAckTracker& tracker, std::int64_t minimumBlockAcks);
    };

    // A direction without an RTS gets no entry from `of`, so `rts` is at least 1 in what it
    // returns. A missing direction therefore means that no RTS was counted, and a reader must look
    // entries up by `direction` rather than by position: with uplink RTS only, the first entry is
    // the uplink.
    struct TXOPs {
#define VELTRANE_SUMMARY_TXOPS(X)                                                                  \
    X(std::string, direction)                                                                      \
    X(std::int64_t, rts, 0)                                                                        \
    X(std::int64_t, delivered, 0)                                                                  \
    X(std::int64_t, unanswered, 0)                                                                 \
    X(std::int64_t, lostAfterCTS, 0)                                                               \
    X(std::int64_t, noBlockAck, 0)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_TXOPS)
        VELTRANE_FIELDS_VISIT(TXOPs, VELTRANE_SUMMARY_TXOPS)

        // Downlink, then uplink, for each direction with at least one RTS.
        static std::vector<TXOPs> of(const std::map<Direction, TxopCounts>& counts);
    };

    // One layer-2 delay histogram.
    struct Delay {
// `kind` and `direction` together identify the entry. Since empty histograms are left out, the
// position in the list does not: if only the uplink retry histogram has samples, it is the first
// and only entry. Both delays are milliseconds and must be finite for json to succeed.
#define VELTRANE_SUMMARY_DELAY(X)                                                                  \
    X(std::string, kind)                                                                           \
    X(std::string, direction)                                                                      \
    X(std::int64_t, count, 0)                                                                      \
    X(double, p95Ms, 0)                                                                            \
    X(double, longestMs, 0)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_DELAY)
        VELTRANE_FIELDS_VISIT(Delay, VELTRANE_SUMMARY_DELAY)

        // Kinds in the order power save, retry, gap, each downlink then uplink; empty ones left out.
        static std::vector<Delay> of(const std::map<DelayKey, DelayHistogram>& histograms);
    };

    // Traffic of one direction on one channel frequency.
    struct Link {
// Frequency and direction together identify an entry, so a client heard both ways on 5180 MHz and
// on 5955 MHz has four of them. `signal` is absent when there is none to report, because 0 would
// read as a real level in dBm.
#define VELTRANE_SUMMARY_LINK(X)                                                                   \
    X(std::int64_t, frequency, 0) /* MHz */                                                        \
    X(std::string, direction)                                                                      \
    X(std::int64_t, frames, 0)                                                                     \
    X(std::int64_t, dataFrames, 0)                                                                 \
    X(std::int64_t, retries, 0)                                                                    \
    X(double, airtimeMs, 0)                                                                        \
    X(std::int64_t, sequenceGaps, 0)                                                               \
    X(std::optional<double>, signal) /* dBm */                                                     \
    X(std::vector<std::string>, rates)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_LINK)
        VELTRANE_FIELDS_VISIT(Link, VELTRANE_SUMMARY_LINK)
    };

    // Power-save counters kept by channel frequency. Unlike Link there is no direction, so one
    // frequency needs just one entry.
    struct PowerSave {
#define VELTRANE_SUMMARY_POWER_SAVE(X)                                                             \
    X(std::int64_t, frequency, 0) /* MHz */                                                        \
    X(std::int64_t, framesWithPM, 0)                                                               \
    X(std::int64_t, dozeTransitions, 0)                                                            \
    X(std::int64_t, nullFrames, 0)                                                                 \
    X(std::int64_t, psPolls, 0)                                                                    \
    X(std::int64_t, triggers, 0)                                                                   \
    X(std::int64_t, multiSTAAcks, 0)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_POWER_SAVE)
        VELTRANE_FIELDS_VISIT(PowerSave, VELTRANE_SUMMARY_POWER_SAVE)
    };

    // The capabilities one (re)association request announced.
    struct Profile {
// `frame` and `reassociation` tell which request this was and of which kind. The booleans know
// only true and false, while `maxWidth`, `akm`, `powerMax` and the two multi-link texts can be
// absent. An absent `powerMax` must not be read as 0, which is a valid power in dBm.
#define VELTRANE_SUMMARY_PROFILE(X)                                                                \
    X(std::int64_t, frame, 0)                                                                      \
    X(bool, reassociation, false)                                                                  \
    X(std::string, address)                                                                        \
    X(std::string, bssid)                                                                          \
    X(std::string, phy)                                                                            \
    X(std::int64_t, spatialStreams, 0)                                                             \
    X(std::optional<std::int64_t>, maxWidth) /* MHz */                                             \
    X(bool, sixGHz, false)                                                                         \
    X(std::optional<std::int64_t>, akm)                                                            \
    X(std::string, pmf)                                                                            \
    X(bool, rrm, false)                                                                            \
    X(bool, btm, false)                                                                            \
    X(bool, ft, false)                                                                             \
    X(bool, pmkid, false)                                                                          \
    X(bool, saeH2E, false)                                                                         \
    X(std::optional<std::int64_t>, powerMax) /* dBm */                                             \
    X(std::optional<std::string>, mloMode)                                                         \
    X(std::optional<std::string>, mld)                                                             \
    X(std::vector<std::string>, links)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_PROFILE)
        VELTRANE_FIELDS_VISIT(Profile, VELTRANE_SUMMARY_PROFILE)

        static Profile init(const ClientProfile& profile);
    };

    // The client's multi-link mapping.
    struct MLO {
// `clientMLD` is a plain text and so part of every mapping, whereas `apMLD` can be absent. The
// links are finished texts, one for each element.
#define VELTRANE_SUMMARY_MLO(X)                                                                    \
    X(std::string, clientMLD)                                                                      \
    X(std::optional<std::string>, apMLD)                                                           \
    X(std::vector<std::string>, links)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_MLO)
        VELTRANE_FIELDS_VISIT(MLO, VELTRANE_SUMMARY_MLO)

        static MLO init(const MLOMapping& mapping);
    };

    // One 4-way handshake.
    struct Handshake {
// `completed`, `stalledAfterM2` and `endedByDisconnect` are separate flags, so a reader should
// test each one and not take a false `completed` for a stall.
#define VELTRANE_SUMMARY_HANDSHAKE(X)                                                              \
    X(std::int64_t, frame, 0)                                                                      \
    X(std::vector<std::string>, messages)                                                          \
    X(bool, completed, false)                                                                      \
    X(bool, stalledAfterM2, false)                                                                 \
    X(std::int64_t, m1Count, 0)                                                                    \
    X(std::optional<std::int64_t>, akm)                                                            \
    X(bool, eapSkipped, false)                                                                     \
    X(bool, endedByDisconnect, false)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_HANDSHAKE)
        VELTRANE_FIELDS_VISIT(Handshake, VELTRANE_SUMMARY_HANDSHAKE)
    };

    // One 802.1X/EAP exchange.
    struct EAP {
        // Stands above the list of EAP because that list holds it in a std::optional, which needs
        // the complete type.
        struct Unanswered {
// The two values belong together: keeping them in a struct of their own makes them present or
// absent as a pair.
#define VELTRANE_SUMMARY_EAP_UNANSWERED(X)                                                         \
    X(std::int64_t, ms, 0)                                                                         \
    X(std::string, end)
            VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_EAP_UNANSWERED)
            VELTRANE_FIELDS_VISIT(Unanswered, VELTRANE_SUMMARY_EAP_UNANSWERED)
        };

// `radiusMs` holds whole milliseconds, one number per element, and may be empty. An absent
// `unanswered` means that there is no such wait to report, which differs from one of 0 ms.
#define VELTRANE_SUMMARY_EAP(X)                                                                    \
    X(std::int64_t, frame, 0)                                                                      \
    X(std::string, outcome)                                                                        \
    X(std::optional<std::int64_t>, method)                                                         \
    X(std::optional<std::string>, identity)                                                        \
    X(std::vector<std::int64_t>, radiusMs)                                                         \
    X(std::int64_t, retransmissions, 0)                                                            \
    X(std::optional<Unanswered>, unanswered)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_EAP)
        VELTRANE_FIELDS_VISIT(EAP, VELTRANE_SUMMARY_EAP)
    };

    // One timed line: an event, an anomaly or a roam.
    struct Entry {
// One shape serves three kinds of line, and nothing in the entry says which kind it is; that
// follows from the list that holds it. `from` is set for events, so an entry without it in the
// other lists is complete. `time` is a double and must be finite for json to succeed.
#define VELTRANE_SUMMARY_ENTRY(X)                                                                  \
    X(double, time, 0)                                                                             \
    X(std::int64_t, frame, 0)                                                                      \
    X(std::optional<std::string>, from) /* events only: "client" or "ap" */                        \
    X(std::string, what)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_ENTRY)
        VELTRANE_FIELDS_VISIT(Entry, VELTRANE_SUMMARY_ENTRY)

        static Entry anomaly(const Anomaly& anomaly);
    };

    // One link of the session.
    struct Client {
// The types used here are all defined above, and std::optional<MLO> depends on that. An empty list
// means that there is nothing of the kind to report; only `aid` and `mlo` express this by being
// absent. `anomalies` here belongs to the one link, apart from the list of the same name in the
// summary itself.
#define VELTRANE_SUMMARY_CLIENT(X)                                                                 \
    X(std::string, role)                                                                           \
    X(std::vector<std::string>, addresses)                                                         \
    X(std::optional<std::int64_t>, aid)                                                            \
    X(std::vector<Profile>, profiles)                                                              \
    X(std::optional<MLO>, mlo)                                                                     \
    X(std::vector<BlockAcks>, blockAcks)                                                           \
    X(std::vector<TXOPs>, txops)                                                                   \
    X(std::vector<Delay>, delays)                                                                  \
    X(std::vector<Link>, links)                                                                    \
    X(std::vector<PowerSave>, powerSave)                                                           \
    X(std::vector<Handshake>, handshakes)                                                          \
    X(std::vector<EAP>, eap)                                                                       \
    X(std::vector<Entry>, events)                                                                  \
    X(std::vector<Entry>, anomalies)                                                               \
    X(std::vector<Entry>, roams)
        VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY_CLIENT)
        VELTRANE_FIELDS_VISIT(Client, VELTRANE_SUMMARY_CLIENT)

        // `roams`: the finished roams, then the pending one.
        static Client init(std::string role, const LinkAnalyzer& link, const std::vector<Roam>& roams);
    };

// Test `outcome` to learn whether the session was judged. Empty `hints` do not tell, because a
// judged session may have none. The order of the fields here does not show in the JSON, whose keys
// are sorted.
#define VELTRANE_SUMMARY(X)                                                                        \
    X(std::vector<Capture>, captures)                                                              \
    X(std::vector<BSS>, bss)                                                                       \
    X(std::vector<std::string>, apMLDs)                                                            \
    X(std::vector<Client>, clients)                                                                \
    X(std::vector<Entry>, anomalies)                                                               \
    X(std::optional<std::string>, outcome) /* absent when the session was not judged */            \
    X(std::vector<std::string>, hints)                                                             \
    X(std::vector<std::string>, answers)
    // Expanded after the nested structs because the members hold them in vectors and the names
    // must be known by then.
    VELTRANE_FIELDS_MEMBERS(VELTRANE_SUMMARY)
    VELTRANE_FIELDS_VISIT(SessionSummary, VELTRANE_SUMMARY)

    // Without a configuration the session is not judged, and neither `mist` nor `clock` is read.
    static SessionSummary init(const SessionAnalyzer& analyzer, const std::optional<HintConfiguration>& configuration,
                               const std::optional<MistSeries>& mist, const ClockModel& clock);
    // The facts of the whole session that the verdict judges.
    static HintFacts sessionFacts(const SessionAnalyzer& analyzer, const HintConfiguration& configuration,
                                  const std::optional<MistSeries>& mist, const ClockModel& clock);
    // Everything but the verdict: `outcome` absent, `hints` and `answers` empty.
    static SessionSummary describe(const SessionAnalyzer& analyzer);
    // Sets `outcome`, `hints` and `answers` from a verdict.
    void setVerdict(const HintReport& report);

    // Gives the rule, then the outcome or "note", then the window and the time, each left out when
    // unset. A note of rule R with both reads "R note window=12.0-15.5 time=13.2".
    static std::string hintLine(const Hint& hint);
    // Gives the question, the grade, the rules and the reasons for what was not tested. Question Q
    // with grade G, rules A and B and reason r reads "Q G A,B, untested: r". Without grade and
    // rules it is "Q untested: r", and without a reason too just "Q untested".
    static std::string answerLine(const Answer& answer);

    // Pretty-printed with sorted keys and a plain "/", followed by one line feed. Throws
    // JSONEncodingError, naming the field, for a double that is not finite.
    std::string json() const;
    // Strict: a missing required key or a value of the wrong type throws JSONDecodingError; unknown
    // keys are ignored.
    static SessionSummary fromJSON(const nlohmann::json& j);
    // Takes the text that json writes, since the final line feed is only white space to the
    // parser. Empty text, or anything but white space after the closing brace, is not valid JSON
    // and throws JSONDecodingError.
    static SessionSummary fromText(std::string_view text);
};

} // namespace veltrane
