#pragma once

// What a recording knows of its session apart from the frames, as stored in its session.json.
// Files written by older and newer builds must still open, so decoding goes key by key: required
// and strict fields reject the file, lenient lists drop their bad elements, and the kept verdict's
// parts (outcome, findings, APs, site, profile) read as none when they do not decode. Keys this
// record does not know are ignored here; the folder's writer carries them over.

#include "analysis/EngineConfiguration.hpp"
#include "capturefiles/CaptureSource.hpp"
#include "decode/base/BaseValues.hpp"
#include "decode/base/MACAddress.hpp"
#include "events/APNames.hpp"
#include "hints/base/HintResults.hpp"
#include "hints/base/Outcome.hpp"
#include "host/AppBuild.hpp"
#include "sensor/ClockModel.hpp"
#include "sensor/SensorStatus.hpp"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {

struct MistDeviceStats;

struct SessionMetadata {
    enum class Role { client, reference };

    struct Client {
        struct Address {
            MACAddress address;
            double time = 0;           ///< when the session took the address up
            std::optional<double> pi;  ///< the same moment on the sensor clock
            friend bool operator==(const Address&, const Address&) = default;
        };
        Role role = Role::client;
        MACAddress address;                    ///< at the start of the session
        std::vector<MACAddress> linkAddresses; ///< a multi-link device's links; may be empty
        std::optional<MACAddress> mld;
        std::optional<bool> sessionMac;
        std::optional<std::vector<Address>> addresses; ///< taken up later, in the order found

        // The last address taken up, else the one of the start.
        MACAddress currentAddress() const;

        friend bool operator==(const Client&, const Client&) = default;
    };

    struct Tune {
        struct Reason {
            enum class Kind { serving, discovery, otherBandOfTheClientsAP, other };
            std::string text;
            Kind kind = Kind::other;
            Reason() = default;
            // The kind always follows from the text, so a reason read back equals the one written.
            explicit Reason(std::string text);

            // The fixed reasons, made once on first use.
            static const Reason& discovery(); ///< "discovery"
            static const Reason& serving();   ///< "serving"
            static const Reason& imported();  ///< "imported", kind other
            static const Reason& deafProbe(); ///< "probe: the radio heard nothing", kind other

            friend bool operator==(const Reason&, const Reason&) = default;
        };
        double time = 0;
        Radio radio = Radio::capA;
        std::int64_t primaryMHz = 0;
        std::int64_t widthMHz = 0;
        std::optional<std::int64_t> center1MHz;
        std::optional<Reason> reason; ///< stored as its text alone
        friend bool operator==(const Tune&, const Tune&) = default;
    };

    struct Capture {
        enum class Kind { discovery, focus, reconnect, context, imported };
        Radio radio = Radio::capA;
        Kind kind = Kind::discovery;
        std::string filter; ///< the capture filter the sensor ran
        double started = 0;
        std::optional<double> ended;
        std::optional<MACAddress> target;
        friend bool operator==(const Capture&, const Capture&) = default;
    };

    struct Search {
        struct PiTimes {
            double lost = 0;
            double started = 0;
            std::optional<double> found;
            friend bool operator==(const PiTimes&, const PiTimes&) = default;
        };
        double lost = 0;
        double started = 0;
        std::optional<double> found;
        std::optional<MACAddress> bssid;
        std::optional<double> ended;
        std::optional<bool> followed;
        std::optional<PiTimes> pi;

        // A search that begins now: nothing found or ended yet.
        static Search beginning(double lost, double started);

        friend bool operator==(const Search&, const Search&) = default;
    };

    struct Sleep {
        double start = 0;
        double end = 0;
        friend bool operator==(const Sleep&, const Sleep&) = default;
    };

    struct DeafRadio {
        Radio radio = Radio::capA;
        double start = 0;
        double end = 0;
        bool serving = false;
        std::optional<TimeWindow> pi;
        friend bool operator==(const DeafRadio&, const DeafRadio&) = default;
    };

    struct RadioOut {
        Radio radio = Radio::capA;
        double time = 0;
        std::string reason;
        friend bool operator==(const RadioOut&, const RadioOut&) = default;
    };

    struct Undervoltage {
        double start = 0;
        std::optional<double> end; ///< none while the sensor has not reported it over
        friend bool operator==(const Undervoltage&, const Undervoltage&) = default;
    };

    struct Mark {
        double time = 0;
        std::optional<std::string> text;

        // The sensor-clock span a mark at Mac time `time` is judged over: three quarters of the
        // window before it, one quarter after.
        static std::pair<double, double> judgedSpan(double time, double windowLength, const ClockModel& clock);
        // A text the user gave a mark, as it is kept: white space and line breaks trimmed off both
        // ends, Unicode's (U+00A0, U+2028 and the like) as well as ASCII's; none when nothing is left.
        static std::optional<std::string> keptText(const std::optional<std::string>& text);

        friend bool operator==(const Mark&, const Mark&) = default;
    };

    struct DecodeLag {
        Radio radio = Radio::capA;
        double seconds = 0;
        friend bool operator==(const DecodeLag&, const DecodeLag&) = default;
    };

    struct Detachment {
        struct Fetched {
            Radio radio = Radio::capA;
            std::int64_t files = 0;
            std::int64_t added = 0;
            std::int64_t repeated = 0;
            friend bool operator==(const Fetched&, const Fetched&) = default;
        };
        struct Gap {
            Radio radio = Radio::capA;
            double start = 0;
            double end = 0;
            friend bool operator==(const Gap&, const Gap&) = default;
        };
        struct WatchedBSS {
            Radio radio = Radio::capA;
            MACAddress bssid;
            bool serving = false;
            friend bool operator==(const WatchedBSS&, const WatchedBSS&) = default;
        };
        double start = 0;
        std::optional<double> end;
        double piStart = 0; ///< sensor time
        std::optional<double> piEnd;
        std::optional<std::string> recorder; ///< why the sensor's recorder ended
        std::optional<std::vector<Fetched>> radios;
        std::optional<std::vector<Gap>> gaps;
        std::optional<std::string> failure;
        std::optional<std::string> cause; ///< "dropped" when the connection was lost
        std::optional<ClockOffset> clockAfter;
        std::optional<std::vector<WatchedBSS>> watched;

        // A detachment that begins now: open, nothing fetched.
        static Detachment beginning(double start, double piStart);
        // (piStart, piEnd) on the sensor clock; while still open, up to `piNow` but never before
        // its start.
        std::pair<double, double> sensorSpan(double piNow) const;

        friend bool operator==(const Detachment&, const Detachment&) = default;
    };

    // A radio's capture files whose syncs failed: what the session counted and judged may not all
    // be on the disk.
    struct SyncFailure {
        Radio radio = Radio::capA;
        std::int64_t count = 0; ///< the syncs that failed
        std::string reason;     ///< the latest failure's
        friend bool operator==(const SyncFailure&, const SyncFailure&) = default;
    };

    struct AP {
        MACAddress bssid;
        std::optional<std::string> name;
        std::optional<MACAddress> mac; ///< the AP's own device address
        std::optional<std::vector<MACAddress>> radios;

        // The name of the named entry `address` belongs to: an equal BSSID first, else the first
        // whose BSSID or a radio differs from it only in the last hexadecimal digit or only in
        // the first octet.
        static std::optional<std::string> lookupName(const std::vector<AP>& aps, MACAddress address);
        // Equal BSSIDs; else, when both know their device address, equal device addresses; else
        // a BSSID or radio of each that differ only in the last hexadecimal digit or first octet.
        bool isSameAP(const AP& other) const;
        // The named devices of a Mist site, each known by its first radio address (else its own);
        // none for a list of 1000 or more devices, or when no device gives an entry.
        static std::optional<std::vector<AP>> fromMistDevices(const std::vector<MistDeviceStats>& devices);

        friend bool operator==(const AP&, const AP&) = default;
    };

    // The part of a judged verdict that is kept in the record.
    struct Kept {
        Outcome outcome = Outcome::undecided;
        std::optional<std::string> ssid;
        std::vector<RuleName> findings;
        std::vector<AP> aps;
        std::optional<std::vector<AP>> siteAPs;
        std::optional<std::string> site;
        std::optional<std::string> profile;
        friend bool operator==(const Kept&, const Kept&) = default;
    };

    // The 34 keys of session.json this build knows; a rewrite carries every other top-level key.
    static const std::array<std::string_view, 34>& keys();

    // The record a live session starts with: no tunes or captures, every optional field absent.
    static SessionMetadata starting(std::vector<Client> clients, ClockModel clock, EngineConfiguration configuration,
                                    double started);

    std::int64_t format = 1;
    double started = 0;
    std::optional<double> ended; ///< Mac clock
    std::optional<std::string> tshark;
    std::optional<AppBuild> app;
    std::optional<std::string> sensor;
    std::optional<std::string> sensorSession;
    std::optional<SensorSoftware> sensorSoftware;
    std::vector<Client> clients;
    ClockModel clock;
    std::vector<Tune> tunes; ///< in the order the radios were tuned
    std::vector<Capture> captures;
    std::optional<std::vector<Search>> searches;
    std::optional<std::vector<Sleep>> sleeps;
    std::optional<std::vector<DeafRadio>> deafRadios;
    std::optional<std::vector<RadioOut>> radiosOut;
    std::optional<std::vector<Undervoltage>> undervoltages;
    std::optional<std::vector<Mark>> marks;
    std::optional<std::vector<DecodeLag>> decodeLags;
    std::optional<std::vector<Detachment>> detachments;
    std::optional<std::vector<SyncFailure>> syncFailures; ///< one entry a radio, capA's first
    EngineConfiguration configuration;
    std::optional<std::string> note;
    std::optional<std::string> failure;
    std::optional<Outcome> outcome;
    std::optional<std::string> ssid;
    std::optional<std::string> label;
    std::optional<CaptureSource> source;
    std::optional<CapturePlace> place;
    std::optional<std::vector<RuleName>> findings;
    std::optional<std::vector<AP>> aps;
    std::optional<std::vector<AP>> siteAPs;
    std::optional<std::string> site;
    std::optional<std::string> profile;

    // The first watched device whose role is the client; none without one.
    std::optional<Client> client() const;
    // The first watched device whose role is the reference; none without one.
    std::optional<Client> reference() const;
    // The client's address at the start, its links and its multi-link address; empty without a
    // client. Addresses taken up later and the reference device take no part.
    std::set<MACAddress> clientAddresses() const;

    // The name from `aps`, else from `siteAPs`, each by AP::lookupName.
    std::optional<std::string> apName(MACAddress bssid) const;
    // A copy holding the kept verdict. Each kept AP takes what it lacks (name, device address,
    // radios) from the record's entry of the same BSSID; the record's label, place, source and
    // note, and every other field, stay.
    SessionMetadata applyingKept(const Kept& kept) const;
    // "format N, from Veltrane <build>" for a file of a newer format (2 or more); none otherwise.
    std::optional<std::string> formatText() const;

    friend bool operator==(const SessionMetadata&, const SessionMetadata&) = default;
};

std::string_view rawValue(SessionMetadata::Role role);
std::string_view rawValue(SessionMetadata::Capture::Kind kind);

// The names of the listed APs by their BSSIDs and radios. When two entries claim one key the
// earlier keeps it, so callers that merge the session's APs with the site's put the session's first.
APNames apNames(const std::vector<SessionMetadata::AP>& aps);

// Throws JSONDecodingError naming the path of the first value that rejects the record.
void from_json(const nlohmann::json& j, SessionMetadata& metadata);
// Always writes format, started, clients, clock, tunes, captures and configuration; an optional
// field only when it holds a value, never as null. Throws JSONEncodingError for a number that is
// not finite, which JSON would otherwise carry as null and the file would no longer decode.
void to_json(nlohmann::json& j, const SessionMetadata& metadata);
// The same, with "tunes" and "captures" as empty lists when `leaveOut` holds: the folder's writer
// writes those two long lists itself, which building them as JSON values would slow.
nlohmann::json encodedWithoutLongLists(const SessionMetadata& metadata, bool leaveOut);

} // namespace veltrane
