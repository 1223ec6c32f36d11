#pragma once

// Everything the Mist cloud said about the client during a session, as the session keeps and stores
// it (mist.json): the samples of the client's polls, the runs of failed polls, the serving AP's
// reads, the site's radios, the AP events, the reads of the other clients on the AP's radio and the
// WLAN settings reads. It grows poll by poll, is cut at a moment, and is prepared once (Parsed) for
// the questions of what the cloud knew at a moment or over a window, which never look ahead.

#include "decode/base/MACAddress.hpp"
#include "hints/base/FieldTable.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientLimit.hpp"
#include "mist/MistFailure.hpp"
#include "mist/MistRadioClients.hpp"
#include "mist/MistSample.hpp"
#include "mist/MistView.hpp"
#include "mist/MistWLANSettings.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

class MistError;
struct MistDeviceStats;

struct MistSeries {
    // The site's list of APs is too long to keep the radios of at this many APs.
    static constexpr std::size_t siteRadiosLimit = 1000;
    // The stored file's name, and the values its reader may build: a poll's sample holds tens of
    // values and a day of polls every few seconds some hundred thousand of them, so past this a
    // file is refused as too large rather than built into gigabytes.
    static constexpr const char* fileName = "mist.json";
    static constexpr std::size_t valueBudget = 4'000'000;

#define VELTRANE_MIST_SERIES(X)                                                                    \
    X(std::vector<MistSample>, samples) /* one per poll that brought a reading or an event */      \
    X(std::optional<std::vector<MistFailure>>, failures) /* in time order; at most the last open */ \
    X(std::optional<double>, cutOff) /* polling ended before the late events could be read */      \
    X(std::optional<bool>, open)                                                                   \
    X(std::optional<std::vector<MistAPRead>>, apReads)                                             \
    X(std::optional<std::vector<MACAddress>>, siteRadios)                                          \
    X(std::optional<std::vector<MistAPEvent>>, apEvents) /* in the order they arrived */           \
    X(std::optional<std::vector<MistRadioClients>>, radioClients)                                  \
    X(std::optional<std::vector<MistWLANSettings>>, wlanReads)
    VELTRANE_FIELDS_MEMBERS(VELTRANE_MIST_SERIES)
    VELTRANE_FIELDS_VISIT(MistSeries, VELTRANE_MIST_SERIES)

    struct Parsed;

    // A series of these parts, every other absent.
    static MistSeries of(std::vector<MistSample> samples, std::optional<std::vector<MistFailure>> failures = std::nullopt,
                         std::optional<std::vector<MistAPRead>> apReads = std::nullopt);

    // ---- the stored form ----

    // Indented by two spaces, keys sorted, absent parts left out: equal series give equal bytes.
    // Throws JSONEncodingError for a number that is not finite, so a failed write keeps the old file.
    std::string encoded() const;
    // Throws JSONDecodingError, naming the key path, for text that is not JSON or a record that does
    // not read, and naming the file for one past valueBudget or memory; unknown keys are ignored
    // and null optionals are absent.
    static MistSeries decoded(std::string_view bytes);

    // ---- upkeep ----

    // Extends, ends or starts the run of failures with one poll's outcome.
    void notePoll(const std::optional<MistError>& error, double at);
    // The last run while it lasts.
    std::optional<MistFailure> openFailure() const;
    void addAPRead(const MistDeviceStats& device, std::optional<MACAddress> bssid, double time);
    void addRadioClients(MistRadioClients read);
    // The batch sorted by time, then each event whose key is not yet known appended.
    void addAPEvents(const std::vector<MistAPEvent>& events);
    void addWLANRead(MistWLANSettings read);
    // The series as the polls up to T had made it.
    MistSeries until(double time) const;
    // Every stored client event, sample by sample.
    std::vector<MistClientEvent> allEvents() const;
    // The radio addresses of the site's APs, AP by AP; none for a site of 1000 APs or more.
    static std::optional<std::vector<MACAddress>> siteRadiosOf(const std::vector<MistDeviceStats>& aps);

    // ---- WLAN settings ----

    // The last read not after `time` (the first when every read is later); the last without time.
    std::optional<MistWLANSettings> wlanReadAt(std::optional<double> time) const;
    // The first and the last read differ in more than their time.
    bool wlanChanged() const;
    std::optional<MistClientLimit> clientLimit() const;

    // ---- reading ----

    Parsed parsed() const;
    // What the cloud knew at `time` (over the whole series without one); none when nothing.
    std::optional<MistView> view(std::optional<double> time) const;
};

struct MistSeries::Parsed {
    // One kind of event sorted by its own time, each with the poll that brought it.
    template <typename T>
    struct Timed {
        std::vector<T> values;
        std::vector<double> times;
        std::vector<std::size_t> polls;

        // Sorted by the values' times; equal times keep the order given.
        static Timed fromPairs(std::vector<std::pair<T, std::size_t>> pairs);
        // The entries in [from, to] brought by one of the first `known` polls, in time order.
        std::vector<T> select(double from, double to, std::size_t known) const;

        friend bool operator==(const Timed&, const Timed&) = default;
    };

    // Exists only when the samples and the AP reads are in time order; every per-poll list has one
    // entry per sample.
    struct Index {
        std::vector<double> times;
        std::vector<std::optional<std::size_t>> lastStats;
        std::vector<bool> eventsSoFar;
        std::vector<std::set<MACAddress>> bssidsSoFar;
        Timed<MistView::Disconnect> disconnects;
        Timed<MistView::IPService> ipServices;
        Timed<double> radiusTimeouts;
        Timed<double> radiusRejects;
        Timed<double> reauthFailures;
        std::vector<MistView::SentAgain> sentAgain; // by `to`
        std::vector<double> sentAgainEnds;
        double longestCount = 0;
        std::vector<MistView::RadioMinute> minutes; // by `to`
        std::vector<double> minuteEnds;
        double longestMinute = 0;
        std::vector<double> readTimes;
        std::map<std::optional<MACAddress>, std::size_t> firstRead;

        friend bool operator==(const Index&, const Index&) = default;
    };

    std::vector<MistSample> samples;
    std::vector<std::vector<MistClientEvent>> events; // one list per sample
    std::vector<std::optional<MistView::SentAgain>> sentAgain; // one entry per sample
    std::vector<MistView::RadioMinute> radioMinutes;
    std::vector<MistAPRead> apReads;
    std::optional<std::vector<MACAddress>> siteRadios;
    std::vector<MistAPEvent> apEvents;         // by time
    std::vector<MistRadioClients> radioClients; // those with an end, by it
    std::optional<MistClientLimit> clientLimit;
    std::optional<Index> index;

    explicit Parsed(const MistSeries& series);

    // What the polls up to `time` (all without one) brought; none when nothing is known.
    std::optional<MistView> view(std::optional<double> time) const;
    // The window [from, to] as the polls up to `knownAt` knew it, with the AP events fetched by
    // then that lie within it; `servingReads` ascending indices of the reads of the AP that serves
    // the client.
    std::optional<MistView> view(double from, double to, double knownAt,
                                 const std::optional<std::vector<std::size_t>>& servingReads) const;
    // The reads of a window, with the serving AP's latest known read and one at least 110 s older
    // (or its first) to compare it with.
    std::vector<MistAPRead> windowAPReads(double from, double knownAt,
                                          const std::optional<std::vector<std::size_t>>& servingReads) const;
    // The AP events fetched by `knownAt` (all without it), by time.
    std::vector<MistAPEvent> apEventsKnownAt(std::optional<double> knownAt) const;
    // The sent-again stretches and radio minutes that overlap (from, to); without the index, all.
    std::vector<MistView::SentAgain> sentAgainIn(double from, double to) const;
    std::vector<MistView::RadioMinute> radioMinutesIn(double from, double to) const;
    // The radio-client reads of one AP whose span overlaps (from, to), strictly.
    std::vector<MistRadioClients> radioClientsIn(std::optional<MACAddress> ap, double from, double to) const;
};

// The stored form of the series; what encoded() and decoded() write and read.
void to_json(nlohmann::json& j, const MistSeries& series);
void from_json(const nlohmann::json& j, MistSeries& series);

} // namespace veltrane
