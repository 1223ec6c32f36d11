/*
 * Turns a session's record into JSON and back, and answers questions about it, such as which
 * addresses are the watched client's and which name an access point goes by. Reading starts at
 * from_json, which hands each part to a small reader together with its JSON path, so that an error
 * can say where it arose. The list helpers and `absorbed` decide what damage costs: the whole
 * record, one element, or one part. Writing runs through encodedWithoutLongLists, which to_json
 * calls with nothing left out. A new top-level field has to be added to the reader, the writer and
 * keys() alike. The functions share no changing state, only constants made once.
 */
#include "recording/SessionMetadata.hpp"

#include "hints/base/JSONPath.hpp"
#include "mist/LocalizedText.hpp"
#include "mist/MistDeviceStats.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace veltrane {

namespace jp = jsonpath;
using nlohmann::json;

// Anything but `client` is written as "reference". The reader `client` compares with its own
// copies of these two words, so a changed spelling has to be changed there too, or stored entries
// no longer decode.
std::string_view rawValue(SessionMetadata::Role role) {
    return role == SessionMetadata::Role::client ? "client" : "reference";
}

// These words are the stored form, and `capture` reads a kind back by comparing with them, so both
// directions use one spelling. Changing a word makes the captures already stored under the old one
// undecodable.
std::string_view rawValue(SessionMetadata::Capture::Kind kind) {
    using Kind = SessionMetadata::Capture::Kind;
    switch (kind) {
    case Kind::discovery: return "discovery";
    case Kind::focus: return "focus";
    case Kind::reconnect: return "reconnect";
    case Kind::context: return "context";
    case Kind::imported: return "imported";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default case,
    // which lets a compiler warn when a new kind is not handled.
    return "discovery";
}

namespace {

// Works on bytes: the curly apostrophe takes three of them in UTF-8 and becomes one, so "client’s"
// shrinks from ten bytes to eight. `substr` shortens itself near the end of the text, so the
// comparison never reads past it.
std::string straightApostrophes(std::string_view text) {
    static constexpr std::string_view curly = "\u2019";
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size();) {
        if (text.substr(k, curly.size()) == curly) {
            out += '\'';
            k += curly.size();
        } else {
            out += text[k++];
        }
    }
    return out;
}

} // namespace

// Keeps the text exactly as given, since that is what encodeTune writes back, and derives the kind
// from a normalised copy. A text that is not recognised, "imported" among them, is no error and
// gets Kind::other.
SessionMetadata::Tune::Reason::Reason(std::string text) : text(std::move(text)) {
    // `this->text` is needed: the parameter of the same name has been moved from by now, and
    // reading it here would lose the reason.
    const auto t = straightApostrophes(this->text);
    if (t == "serving") kind = Kind::serving;
    else if (t == "discovery") kind = Kind::discovery;
    else if (t == "another band of the client's AP, 2.4 GHz" || t == "another band of the client's AP, 5 GHz" ||
             t == "another band of the client's AP, 6 GHz")
        kind = Kind::otherBandOfTheClientsAP;
    else kind = Kind::other;
}

// Enters each named AP under its BSSID and its listed radios, in two maps with different keys.
// Assignment overwrites, so when two APs share a key the one entered last stays.
APNames apNames(const std::vector<SessionMetadata::AP>& aps) {
    APNames names;
    const auto enter = [&](MACAddress address, const std::string& name) {
        names.byRadio[APNames::radioKey(address)] = name;
        names.byTail[APNames::tailKey(address)] = name;
    };
    // Backwards, so that the earlier entry's name is the one left standing.
    for (auto ap = aps.rbegin(); ap != aps.rend(); ++ap) {
        // An AP without a name enters nothing, so it can't blank the name that another entry gave
        // the same key.
        if (!ap->name) continue;
        enter(ap->bssid, *ap->name);
        if (ap->radios)
            for (const auto radio : *ap->radios) enter(radio, *ap->name);
    }
    return names;
}

// Like the three below, made at the first call and kept until the program ends, so callers may
// hold the reference. The language makes that first construction happen once even when threads
// race for it.
const SessionMetadata::Tune::Reason& SessionMetadata::Tune::Reason::discovery() {
    static const Reason reason("discovery");
    return reason;
}
const SessionMetadata::Tune::Reason& SessionMetadata::Tune::Reason::serving() {
    static const Reason reason("serving");
    return reason;
}
const SessionMetadata::Tune::Reason& SessionMetadata::Tune::Reason::imported() {
    static const Reason reason("imported");
    return reason;
}
const SessionMetadata::Tune::Reason& SessionMetadata::Tune::Reason::deafProbe() {
    static const Reason reason("probe: the radio heard nothing");
    return reason;
}

// The first entry with the role counts and later ones are ignored. The result is a copy: changing
// it does not change the record.
std::optional<SessionMetadata::Client> SessionMetadata::client() const {
    for (const auto& entry : clients)
        if (entry.role == Role::client) return entry;
    return std::nullopt;
}

std::optional<SessionMetadata::Client> SessionMetadata::reference() const {
    for (const auto& client : clients)
        if (client.role == Role::reference) return client;
    return std::nullopt;
}

// Takes the last entry in list order and does not compare times, so whoever adds an address has to
// append it. With no list, or an empty one, the entry's own `address` holds.
MACAddress SessionMetadata::Client::currentAddress() const {
    return addresses && !addresses->empty() ? addresses->back().address : address;
}

// Empty when no entry has the client role. A set, so an address that is both the main one and a
// link address appears once.
std::set<MACAddress> SessionMetadata::clientAddresses() const {
    const auto watched = client();
    if (!watched) return {};
    std::set<MACAddress> all{watched->address};
    all.insert(watched->linkAddresses.begin(), watched->linkAddresses.end());
    if (watched->mld) all.insert(*watched->mld);
    return all;
}

namespace {

// Another BSS of the same radio (only the last hexadecimal digit differs) or a locally
// administered variant (only the first octet differs).
bool sameRadio(MACAddress a, MACAddress b) {
    // The XOR has a bit set wherever the two addresses differ, so each rule becomes a test of
    // where the remaining bits lie.
    const auto x = a.rawValue() ^ b.rawValue();
    // At most 15 means only the lowest four bits differ: endings 10 and 1f give 0x0f and match, 1f
    // and 20 give 0x3f and do not. The mask covers the last five octets, so zero there leaves a
    // difference in the first octet only. Addresses that differ in both places do not match, which
    // means that a matching b and b matching c does not make a match c.
    return x <= 15 || (x & 0xFF'FFFF'FFFFull) == 0;
}

// The BSSID comes first and may appear again among the radios, as it does for entries made by
// fromMistDevices. That costs a repeated comparison and changes no result.
std::vector<MACAddress> keysOf(const SessionMetadata::AP& ap) {
    std::vector<MACAddress> all{ap.bssid};
    if (ap.radios) all.insert(all.end(), ap.radios->begin(), ap.radios->end());
    return all;
}

} // namespace

// Looks through the whole list for an exact BSSID before it accepts a near one. With "A" at ending
// 10 listed before "B" at ending 1f, a lookup of 1f gives "B"; a single pass would stop at "A",
// whose address differs only in the last digit.
std::optional<std::string> SessionMetadata::AP::lookupName(const std::vector<AP>& aps, MACAddress address) {
    for (const auto& ap : aps)
        if (ap.name && ap.bssid == address) return ap.name;
    // The listed radios count only in this pass, even when they equal the address exactly. Here
    // the earliest named entry with a matching key wins.
    for (const auto& ap : aps) {
        if (!ap.name) continue;
        for (const auto key : keysOf(ap))
            if (sameRadio(key, address)) return ap.name;
    }
    return std::nullopt;
}

// Goes from the surest evidence to the weakest: the same BSSID, then the device addresses, then
// any pair of keys that look like one radio.
bool SessionMetadata::AP::isSameAP(const AP& other) const {
    if (bssid == other.bssid) return true;
    // When both sides have a device address it settles the matter, also as a no: two APs whose
    // radio addresses merely look alike are then kept apart.
    if (mac && other.mac) return *mac == *other.mac;
    const auto mine = keysOf(*this);
    const auto theirs = keysOf(other);
    for (const auto a : mine)
        for (const auto b : theirs)
            if (sameRadio(a, b)) return true;
    return false;
}

// Gives none, never an empty list, when no device is usable. A device is usable when it has a name
// and at least one address, of a radio or of its own.
std::optional<std::vector<SessionMetadata::AP>>
SessionMetadata::AP::fromMistDevices(const std::vector<MistDeviceStats>& devices) {
    // A site this large is not one whose names help; working through it would only cost.
    if (devices.size() >= 1000) return std::nullopt;
    std::vector<AP> aps;
    for (const auto& device : devices) {
        if (!device.name) continue;
        std::vector<MACAddress> radios;
        for (const auto& radio : device.radios)
            if (radio.mac) radios.push_back(*radio.mac);
        // The first radio with an address stands in for the BSSID, and the device's own address
        // only when no radio has one. The value is copied here, before `radios` is moved into the
        // entry below.
        const auto bssid = !radios.empty() ? std::optional(radios.front()) : device.mac;
        if (!bssid) continue;
        // `radios` is always set, so a device without radio addresses gets an empty list rather
        // than none. applyingKept tells the two apart: it fills in only a list that is none.
        aps.push_back({*bssid, device.name, device.mac, std::move(radios)});
    }
    if (aps.empty()) return std::nullopt;
    return aps;
}

// The session's own APs go first, near matches included, so a similar address there beats an exact
// one in the site's list.
std::optional<std::string> SessionMetadata::apName(MACAddress bssid) const {
    if (auto name = AP::lookupName(aps.value_or(std::vector<AP>{}), bssid)) return name;
    if (siteAPs) return AP::lookupName(*siteAPs, bssid);
    return std::nullopt;
}

// Returns a changed copy and leaves this record as it is. Outcome, SSID and findings are replaced
// outright, whereas the site's APs, the site and the profile stay when `kept` has none.
SessionMetadata SessionMetadata::applyingKept(const Kept& kept) const {
    SessionMetadata out = *this;
    out.outcome = kept.outcome;
    out.ssid = kept.ssid;
    out.findings = kept.findings;
    std::vector<AP> merged;
    merged.reserve(kept.aps.size());
    // The kept list decides which APs remain: one known only to the old record drops out. The copy
    // taken by the loop is what allows filling in fields without touching `kept`.
    for (auto ap : kept.aps) {
        if (aps) {
            // Matches on the exact BSSID, not on isSameAP, and takes the first such entry. Only
            // fields the kept AP lacks are filled from it, so a newly kept name is never replaced
            // by the old one.
            const auto earlier = std::find_if(aps->begin(), aps->end(), [&](const AP& own) { return own.bssid == ap.bssid; });
            if (earlier != aps->end()) {
                if (!ap.name) ap.name = earlier->name;
                if (!ap.mac) ap.mac = earlier->mac;
                if (!ap.radios) ap.radios = earlier->radios;
            }
        }
        merged.push_back(std::move(ap));
    }
    // Set even when nothing was kept, so the copy then has an empty list rather than none,
    // whatever the old record held.
    out.aps = std::move(merged);
    if (kept.siteAPs) out.siteAPs = kept.siteAPs;
    if (kept.site) out.site = kept.site;
    if (kept.profile) out.profile = kept.profile;
    return out;
}

// None below format 2. With format 3 and no stored build, the text starts with "format 3" and ends
// with "of a build not named".
std::optional<std::string> SessionMetadata::formatText() const {
    if (format < 2) return std::nullopt;
    return "format " + std::to_string(format) + ", from Veltrane " + (app ? app->description() : "of a build not named");
}

// Has to name every top-level key that encodedWithoutLongLists can write, because keys outside
// this build's knowledge are treated as a newer build's and carried over from the old file. The
// size is part of the type: one name too many does not compile, but a size raised without adding a
// name compiles and leaves an empty entry.
const std::array<std::string_view, 34>& SessionMetadata::keys() {
    static constexpr std::array<std::string_view, 34> all{
        "format", "started", "ended", "tshark", "app", "sensor", "sensorSession", "sensorSoftware", "clients",
        "clock", "tunes", "captures", "searches", "sleeps", "deafRadios", "radiosOut", "undervoltages", "marks",
        "decodeLags", "detachments", "syncFailures", "configuration", "note", "failure", "outcome", "ssid", "label",
        "source", "place", "findings", "aps", "siteAPs", "site", "profile"};
    return all;
}

// Sets only what is known at the start. Everything else keeps its default, so the optional parts
// are left out of the JSON until something fills them in.
SessionMetadata SessionMetadata::starting(std::vector<Client> clients, ClockModel clock,
                                          EngineConfiguration configuration, double started) {
    SessionMetadata m;
    m.started = started;
    m.clients = std::move(clients);
    m.clock = std::move(clock);
    m.configuration = std::move(configuration);
    return m;
}

SessionMetadata::Search SessionMetadata::Search::beginning(double lost, double started) {
    Search search;
    search.lost = lost;
    search.started = started;
    return search;
}

SessionMetadata::Detachment SessionMetadata::Detachment::beginning(double start, double piStart) {
    Detachment detachment;
    detachment.start = start;
    detachment.piStart = piStart;
    return detachment;
}

// An open detachment ends at `piNow`, but never before its start: with a start of 100 and a
// `piNow` of 98 the span is 100 to 100, not a negative one. A stored end is returned as it is.
std::pair<double, double> SessionMetadata::Detachment::sensorSpan(double piNow) const {
    return {piStart, piEnd ? *piEnd : std::max(piNow, piStart)};
}

// The mark's time is converted to the sensor's clock first, and the window is then laid three
// quarters before it and one quarter after. For a sensor time of 100 and a window of 20 the span
// is 85 to 105.
std::pair<double, double> SessionMetadata::Mark::judgedSpan(double time, double windowLength, const ClockModel& clock) {
    const double m = clock.sensorTime(time);
    return {m - 0.75 * windowLength, m + 0.25 * windowLength};
}

// Missing text and text of nothing but white space both give none, so a mark never keeps an empty
// string. " door " is kept as "door".
std::optional<std::string> SessionMetadata::Mark::keptText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto kept = trimmedWhiteSpace(*text);
    if (kept.empty()) return std::nullopt;
    return kept;
}

namespace {

MACAddress address(const json& j, std::string_view path) {
    const auto parsed = MACAddress::parse(jp::text(j, path));
    // The dereference below relies on jp::fail throwing rather than returning. The same holds for
    // `radio`.
    if (!parsed) jp::fail(JSONDecodingError::Kind::dataCorrupted, path, "not a MAC address");
    return *parsed;
}

Radio radio(const json& j, std::string_view path) {
    const auto parsed = radioFromRaw(jp::text(j, path));
    if (!parsed) jp::fail(JSONDecodingError::Kind::dataCorrupted, path, "not a capture radio");
    return *parsed;
}

double number(const json& j, std::string_view key, std::string_view path) {
    return jp::number(jp::required(j, key, path), jp::child(path, key));
}

// Optional means that the key may be absent, not that its value may be wrong: a value that is
// there but does not decode throws like a required one. The result type follows from what `read`
// returns.
template <typename F>
auto optionalOf(const json& j, std::string_view key, std::string_view path, F read)
    -> std::optional<decltype(read(j, path))> {
    const auto* found = jp::optional(j, key);
    if (!found) return std::nullopt;
    return read(*found, jp::child(path, key));
}

// These wrap the readers as objects, so that optionalOf and strictList can take one as an argument
// and deduce its type.
const auto numberValue = [](const json& j, std::string_view path) { return jp::number(j, path); };
const auto wholeValue = [](const json& j, std::string_view path) { return jp::whole(j, path); };
const auto booleanValue = [](const json& j, std::string_view path) { return jp::boolean(j, path); };
const auto addressValue = [](const json& j, std::string_view path) { return address(j, path); };
const auto textValue = [](const json& j, std::string_view path) { return jp::text(j, path); };
const auto radioValue = [](const json& j, std::string_view path) { return radio(j, path); };

std::string requiredText(const json& j, std::string_view key, std::string_view path) {
    return jp::text(jp::required(j, key, path), jp::child(path, key));
}
std::int64_t requiredWhole(const json& j, std::string_view key, std::string_view path) {
    return jp::whole(jp::required(j, key, path), jp::child(path, key));
}
Radio requiredRadio(const json& j, std::string_view key, std::string_view path) {
    return radio(jp::required(j, key, path), jp::child(path, key));
}

SessionMetadata::Client::Address clientAddress(const json& j, std::string_view path) {
    jp::object(j, path);
    return {address(jp::required(j, "address", path), jp::child(path, "address")), number(j, "time", path),
            optionalOf(j, "pi", path, numberValue)};
}

// One element that does not decode throws, and the list is lost with it. Meant for lists inside an
// entry, where a shortened list would pass for a complete one; the element's index goes into the
// path.
template <typename T, typename F>
std::vector<T> strictList(const json& j, std::string_view path, F read) {
    if (!j.is_array()) jp::fail(JSONDecodingError::Kind::typeMismatch, path, "expected a list");
    std::vector<T> list;
    list.reserve(j.size());
    for (std::size_t k = 0; k < j.size(); ++k) list.push_back(read(j[k], jp::element(path, k)));
    return list;
}

// Elements that do not decode drop out; the value as a whole must still be a list.
template <typename T, typename F>
std::vector<T> lenientList(const json& j, std::string_view path, F read) {
    if (!j.is_array()) jp::fail(JSONDecodingError::Kind::typeMismatch, path, "expected a list");
    std::vector<T> list;
    // Dropped elements leave no gap, so positions in the result may differ from those in the file,
    // and a list with no readable element comes out empty rather than failing.
    for (std::size_t k = 0; k < j.size(); ++k) {
        try {
            list.push_back(read(j[k], jp::element(path, k)));
        } catch (const std::exception&) {
            // written by another build, or damaged: the rest of the file still opens
        }
    }
    return list;
}

// An unknown role or one malformed link address refuses the entry. As from_json reads the clients
// leniently, that costs this client and not the record.
SessionMetadata::Client client(const json& j, std::string_view path) {
    jp::object(j, path);
    SessionMetadata::Client client;
    const auto role = jp::text(jp::required(j, "role", path), jp::child(path, "role"));
    if (role == "client") client.role = SessionMetadata::Role::client;
    else if (role == "reference") client.role = SessionMetadata::Role::reference;
    else jp::fail(JSONDecodingError::Kind::dataCorrupted, jp::child(path, "role"), "not a known role");
    client.address = address(jp::required(j, "address", path), jp::child(path, "address"));
    client.linkAddresses = strictList<MACAddress>(jp::required(j, "linkAddresses", path),
                                                  jp::child(path, "linkAddresses"), addressValue);
    client.mld = optionalOf(j, "mld", path, addressValue);
    client.sessionMac = optionalOf(j, "sessionMac", path, booleanValue);
    client.addresses = optionalOf(j, "addresses", path, [](const json& list, std::string_view at) {
        return strictList<SessionMetadata::Client::Address>(list, at, clientAddress);
    });
    return client;
}

SessionMetadata::Tune tune(const json& j, std::string_view path) {
    jp::object(j, path);
    SessionMetadata::Tune tune;
    tune.time = number(j, "time", path);
    tune.radio = radio(jp::required(j, "radio", path), jp::child(path, "radio"));
    tune.primaryMHz = jp::whole(jp::required(j, "primaryMHz", path), jp::child(path, "primaryMHz"));
    tune.widthMHz = jp::whole(jp::required(j, "widthMHz", path), jp::child(path, "widthMHz"));
    tune.center1MHz = optionalOf(j, "center1MHz", path, wholeValue);
    // Only the text is stored. The constructor derives the kind again, so a change to its rules
    // also applies to records written earlier.
    tune.reason = optionalOf(j, "reason", path, [](const json& text, std::string_view at) {
        return SessionMetadata::Tune::Reason(jp::text(text, at));
    });
    return tune;
}

SessionMetadata::Capture capture(const json& j, std::string_view path) {
    using Kind = SessionMetadata::Capture::Kind;
    jp::object(j, path);
    SessionMetadata::Capture capture;
    capture.radio = radio(jp::required(j, "radio", path), jp::child(path, "radio"));
    const auto kind = jp::text(jp::required(j, "kind", path), jp::child(path, "kind"));
    bool known = false;
    // A new kind has to be added to this list as well as to rawValue. Without it, captures of that
    // kind would be written but dropped when they are read back.
    for (const auto candidate : {Kind::discovery, Kind::focus, Kind::reconnect, Kind::context, Kind::imported})
        if (rawValue(candidate) == kind) {
            capture.kind = candidate;
            known = true;
        }
    if (!known) jp::fail(JSONDecodingError::Kind::dataCorrupted, jp::child(path, "kind"), "not a known capture kind");
    capture.filter = jp::text(jp::required(j, "filter", path), jp::child(path, "filter"));
    capture.started = number(j, "started", path);
    capture.ended = optionalOf(j, "ended", path, numberValue);
    capture.target = optionalOf(j, "target", path, addressValue);
    return capture;
}

SessionMetadata::Search search(const json& j, std::string_view path) {
    jp::object(j, path);
    SessionMetadata::Search search;
    search.lost = number(j, "lost", path);
    search.started = number(j, "started", path);
    search.found = optionalOf(j, "found", path, numberValue);
    search.bssid = optionalOf(j, "bssid", path, addressValue);
    search.ended = optionalOf(j, "ended", path, numberValue);
    search.followed = optionalOf(j, "followed", path, booleanValue);
    // The block may be missing, but once it is there its `lost` and `started` are required, and a
    // block without them fails the whole search.
    search.pi = optionalOf(j, "pi", path, [](const json& pi, std::string_view at) {
        jp::object(pi, at);
        return SessionMetadata::Search::PiTimes{number(pi, "lost", at), number(pi, "started", at),
                                                optionalOf(pi, "found", at, numberValue)};
    });
    return search;
}

SessionMetadata::Sleep sleep(const json& j, std::string_view path) {
    jp::object(j, path);
    // The braces fill the members by position, and both are of the same type. Reordering them in
    // the struct would still compile and would swap start and end; the same goes for the other
    // readers that return a braced list.
    return {number(j, "start", path), number(j, "end", path)};
}

SessionMetadata::DeafRadio deafRadio(const json& j, std::string_view path) {
    jp::object(j, path);
    SessionMetadata::DeafRadio deaf;
    deaf.radio = radio(jp::required(j, "radio", path), jp::child(path, "radio"));
    deaf.start = number(j, "start", path);
    deaf.end = number(j, "end", path);
    deaf.serving = jp::boolean(jp::required(j, "serving", path), jp::child(path, "serving"));
    // Decoded as a unit, so a window with only one of its two ends is an error and never half
    // filled.
    deaf.pi = optionalOf(j, "pi", path, [](const json& pi, std::string_view at) {
        jp::object(pi, at);
        return TimeWindow{number(pi, "start", at), number(pi, "end", at)};
    });
    return deaf;
}

SessionMetadata::RadioOut radioOut(const json& j, std::string_view path) {
    jp::object(j, path);
    return {requiredRadio(j, "radio", path), number(j, "time", path), requiredText(j, "reason", path)};
}

SessionMetadata::Undervoltage undervoltage(const json& j, std::string_view path) {
    jp::object(j, path);
    return {number(j, "start", path), optionalOf(j, "end", path, numberValue)};
}

SessionMetadata::Mark mark(const json& j, std::string_view path) {
    jp::object(j, path);
    return {number(j, "time", path), optionalOf(j, "text", path, textValue)};
}

SessionMetadata::SyncFailure syncFailure(const json& j, std::string_view path) {
    jp::object(j, path);
    return {requiredRadio(j, "radio", path), requiredWhole(j, "count", path), requiredText(j, "reason", path)};
}

SessionMetadata::DecodeLag decodeLag(const json& j, std::string_view path) {
    jp::object(j, path);
    return {requiredRadio(j, "radio", path), number(j, "seconds", path)};
}

SessionMetadata::Detachment::Fetched fetched(const json& j, std::string_view path) {
    jp::object(j, path);
    return {requiredRadio(j, "radio", path), requiredWhole(j, "files", path), requiredWhole(j, "added", path),
            requiredWhole(j, "repeated", path)};
}

SessionMetadata::Detachment::Gap gap(const json& j, std::string_view path) {
    jp::object(j, path);
    return {requiredRadio(j, "radio", path), number(j, "start", path), number(j, "end", path)};
}

SessionMetadata::Detachment::WatchedBSS watchedBSS(const json& j, std::string_view path) {
    jp::object(j, path);
    return {requiredRadio(j, "radio", path), address(jp::required(j, "bssid", path), jp::child(path, "bssid")),
            jp::boolean(jp::required(j, "serving", path), jp::child(path, "serving"))};
}

// Only the two start times are required, which is all that `beginning` sets, so a detachment saved
// while still open reads back. The inner lists are strict: one bad gap refuses this detachment,
// which the lenient outer list then drops.
SessionMetadata::Detachment detachment(const json& j, std::string_view path) {
    using D = SessionMetadata::Detachment;
    jp::object(j, path);
    D detachment;
    detachment.start = number(j, "start", path);
    detachment.end = optionalOf(j, "end", path, numberValue);
    detachment.piStart = number(j, "piStart", path);
    detachment.piEnd = optionalOf(j, "piEnd", path, numberValue);
    detachment.recorder = optionalOf(j, "recorder", path, textValue);
    detachment.radios = optionalOf(j, "radios", path, [](const json& list, std::string_view at) {
        return strictList<D::Fetched>(list, at, fetched);
    });
    detachment.gaps = optionalOf(j, "gaps", path, [](const json& list, std::string_view at) {
        return strictList<D::Gap>(list, at, gap);
    });
    detachment.failure = optionalOf(j, "failure", path, textValue);
    detachment.cause = optionalOf(j, "cause", path, textValue);
    detachment.clockAfter = optionalOf(j, "clockAfter", path, [](const json& offset, std::string_view at) {
        return jp::decoded<ClockOffset>(offset, at);
    });
    detachment.watched = optionalOf(j, "watched", path, [](const json& list, std::string_view at) {
        return strictList<D::WatchedBSS>(list, at, watchedBSS);
    });
    return detachment;
}

SessionMetadata::AP accessPoint(const json& j, std::string_view path) {
    jp::object(j, path);
    SessionMetadata::AP ap;
    ap.bssid = address(jp::required(j, "bssid", path), jp::child(path, "bssid"));
    ap.name = optionalOf(j, "name", path, textValue);
    ap.mac = optionalOf(j, "mac", path, addressValue);
    ap.radios = optionalOf(j, "radios", path, [](const json& list, std::string_view at) {
        return strictList<MACAddress>(list, at, addressValue);
    });
    return ap;
}

// The kept verdict's parts: what this build cannot read is left out rather than losing the file.
template <typename F>
auto absorbed(const json& j, std::string_view key, F read) -> std::optional<decltype(read(j, key))> {
    // The key doubles as the path, so this serves top-level keys only. A missing part and an
    // unreadable one both come out as none, and the caller can't tell which it was.
    const auto* found = jp::optional(j, key);
    if (!found) return std::nullopt;
    try {
        return read(*found, key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// `lenient` governs the elements only. A value that is not a list throws either way, and a missing
// key gives none rather than an empty list.
template <typename T, typename F>
std::optional<std::vector<T>> optionalList(const json& j, std::string_view key, F read, bool lenient) {
    const auto* list = jp::optional(j, key);
    if (!list) return std::nullopt;
    return lenient ? lenientList<T>(*list, key, read) : strictList<T>(*list, key, read);
}

// ---- encoding

json timeWindow(const TimeWindow& window) { return {{"start", window.start}, {"end", window.end}}; }

// An unset value writes no key at all rather than a null, so absent stays absent when the record
// is read again.
template <typename T>
void put(json& out, const char* key, const std::optional<T>& value) {
    if (value) out[key] = *value;
}

template <typename T, typename F>
json listOf(const std::vector<T>& list, F encode) {
    // Starts as an array on purpose: a default json value is null, and an empty list would then be
    // written as null, which the list readers refuse.
    json out = json::array();
    for (const auto& element : list) out.push_back(encode(element));
    return out;
}

template <typename T, typename F>
void putList(json& out, const char* key, const std::optional<std::vector<T>>& list, F encode) {
    // Keeps none and empty apart: none writes no key, an empty list writes [].
    if (list) out[key] = listOf(*list, encode);
}

const auto addressText = [](MACAddress address) { return address.description(); };

json encodeClient(const SessionMetadata::Client& c) {
    json out{{"role", rawValue(c.role)}, {"address", c.address.description()},
             {"linkAddresses", listOf(c.linkAddresses, addressText)}};
    if (c.mld) out["mld"] = c.mld->description();
    put(out, "sessionMac", c.sessionMac);
    putList(out, "addresses", c.addresses, [](const SessionMetadata::Client::Address& a) {
        json entry{{"address", a.address.description()}, {"time", a.time}};
        put(entry, "pi", a.pi);
        return entry;
    });
    return out;
}

json encodeTune(const SessionMetadata::Tune& t) {
    json out{{"time", t.time}, {"radio", rawValue(t.radio)}, {"primaryMHz", t.primaryMHz}, {"widthMHz", t.widthMHz}};
    put(out, "center1MHz", t.center1MHz);
    // Writes the text and not the kind, so a reason this build does not recognise survives reading
    // and writing unchanged.
    if (t.reason) out["reason"] = t.reason->text;
    return out;
}

json encodeCapture(const SessionMetadata::Capture& c) {
    json out{{"radio", rawValue(c.radio)}, {"kind", rawValue(c.kind)}, {"filter", c.filter}, {"started", c.started}};
    put(out, "ended", c.ended);
    if (c.target) out["target"] = c.target->description();
    return out;
}

json encodeSearch(const SessionMetadata::Search& s) {
    json out{{"lost", s.lost}, {"started", s.started}};
    put(out, "found", s.found);
    if (s.bssid) out["bssid"] = s.bssid->description();
    put(out, "ended", s.ended);
    put(out, "followed", s.followed);
    if (s.pi) {
        json pi{{"lost", s.pi->lost}, {"started", s.pi->started}};
        put(pi, "found", s.pi->found);
        out["pi"] = std::move(pi);
    }
    return out;
}

json encodeDetachment(const SessionMetadata::Detachment& d) {
    using D = SessionMetadata::Detachment;
    json out{{"start", d.start}, {"piStart", d.piStart}};
    put(out, "end", d.end);
    put(out, "piEnd", d.piEnd);
    put(out, "recorder", d.recorder);
    putList(out, "radios", d.radios, [](const D::Fetched& f) {
        return json{{"radio", rawValue(f.radio)}, {"files", f.files}, {"added", f.added}, {"repeated", f.repeated}};
    });
    putList(out, "gaps", d.gaps, [](const D::Gap& g) {
        return json{{"radio", rawValue(g.radio)}, {"start", g.start}, {"end", g.end}};
    });
    put(out, "failure", d.failure);
    put(out, "cause", d.cause);
    put(out, "clockAfter", d.clockAfter);
    putList(out, "watched", d.watched, [](const D::WatchedBSS& w) {
        return json{{"radio", rawValue(w.radio)}, {"bssid", w.bssid.description()}, {"serving", w.serving}};
    });
    return out;
}

json encodeAP(const SessionMetadata::AP& ap) {
    // The double braces matter: a list of pairs that start with a string becomes an object, even
    // with one pair. With single braces this would be an array of two strings.
    json out{{"bssid", ap.bssid.description()}};
    put(out, "name", ap.name);
    if (ap.mac) out["mac"] = ap.mac->description();
    if (ap.radios) out["radios"] = listOf(*ap.radios, addressText);
    return out;
}

// Every number of the record, also those the nested records of other subsystems wrote.
void requireFinite(const json& j, const std::string& path) {
    // JSON has no NaN or infinity, and the library would write them as null, leaving a required
    // number that can't be read back. Whole numbers and text need no check. The path grows with
    // each level, so an error points at the exact value.
    if (j.is_number_float()) {
        jp::finite(j.get<double>(), path);
    } else if (j.is_object()) {
        for (const auto& [key, child] : j.items()) requireFinite(child, jp::child(path, key));
    } else if (j.is_array()) {
        for (std::size_t k = 0; k < j.size(); ++k) requireFinite(j[k], jp::element(path, k));
    }
}

} // namespace

void from_json(const json& j, SessionMetadata& metadata) {
    using M = SessionMetadata;
    jp::object(j, "");
    // Everything is read into a local record that is moved out at the very end, so when something
    // throws the caller's record is unchanged.
    M m;
    if (const auto* format = jp::optional(j, "format")) m.format = jp::whole(*format, "format");
    m.started = number(j, "started", "");
    m.ended = optionalOf(j, "ended", "", numberValue);
    m.tshark = optionalOf(j, "tshark", "", textValue);
    if (const auto* app = jp::optional(j, "app")) m.app = jp::decoded<AppBuild>(*app, "app");
    m.sensor = optionalOf(j, "sensor", "", textValue);
    m.sensorSession = optionalOf(j, "sensorSession", "", textValue);
    if (const auto* software = jp::optional(j, "sensorSoftware"))
        m.sensorSoftware = jp::decoded<SensorSoftware>(*software, "sensorSoftware");
    // The key is required though its entries are read leniently. A record whose client entries are
    // all unreadable therefore opens with an empty list, and client() then gives none.
    m.clients = lenientList<M::Client>(jp::required(j, "clients", ""), "clients", client);
    // Required, as is the configuration below: without either, the record does not open.
    m.clock = jp::decoded<ClockModel>(jp::required(j, "clock", ""), "clock");
    // When the key is missing, the member keeps its default, since this list is not optional in
    // the record. The same goes for the captures.
    if (const auto* list = jp::optional(j, "tunes")) m.tunes = lenientList<M::Tune>(*list, "tunes", tune);
    if (const auto* list = jp::optional(j, "captures")) m.captures = lenientList<M::Capture>(*list, "captures", capture);
    // Strict, as are the sleeps below: one search that does not decode fails the whole record,
    // unlike the lists after them, which lose only the bad element.
    m.searches = optionalList<M::Search>(j, "searches", search, false);
    m.sleeps = optionalList<M::Sleep>(j, "sleeps", sleep, false);
    m.deafRadios = optionalList<M::DeafRadio>(j, "deafRadios", deafRadio, true);
    m.radiosOut = optionalList<M::RadioOut>(j, "radiosOut", radioOut, true);
    m.undervoltages = optionalList<M::Undervoltage>(j, "undervoltages", undervoltage, true);
    m.marks = optionalList<M::Mark>(j, "marks", mark, true);
    m.decodeLags = optionalList<M::DecodeLag>(j, "decodeLags", decodeLag, true);
    m.detachments = optionalList<M::Detachment>(j, "detachments", detachment, true);
    m.syncFailures = optionalList<M::SyncFailure>(j, "syncFailures", syncFailure, true);
    m.configuration = jp::decoded<EngineConfiguration>(jp::required(j, "configuration", ""), "configuration");
    m.note = optionalOf(j, "note", "", textValue);
    m.failure = optionalOf(j, "failure", "", textValue);
    m.outcome = absorbed(j, "outcome", [](const json& o, std::string_view at) { return jp::decoded<Outcome>(o, at); });
    m.ssid = optionalOf(j, "ssid", "", textValue);
    m.label = optionalOf(j, "label", "", textValue);
    if (const auto* source = jp::optional(j, "source")) m.source = jp::decoded<CaptureSource>(*source, "source");
    // Looks the key up directly so that a null which is present can be told from a missing key. A
    // missing key leaves the member at its default; anything present ends as a known place or as
    // unknown.
    if (const auto place = j.find("place"); place != j.end()) {
        // A place this build does not know, or null, reads as unknown rather than rejecting the file.
        m.place = CapturePlace::unknown;
        if (place->is_string())
            if (const auto known = capturePlaceFromRaw(place->get<std::string>())) m.place = *known;
    }
    // The list inside is strict, so one name that does not decode leaves the findings out as a
    // whole, while the rest of the record still opens.
    m.findings = absorbed(j, "findings", [](const json& list, std::string_view at) {
        return strictList<RuleName>(list, at, [](const json& name, std::string_view p) { return jp::decoded<RuleName>(name, p); });
    });
    // Two layers of tolerance: an AP that does not decode drops out alone, and a value that is not
    // a list makes the whole part none through `absorbed`.
    const auto apList = [](const json& list, std::string_view at) { return lenientList<M::AP>(list, at, accessPoint); };
    m.aps = absorbed(j, "aps", apList);
    m.siteAPs = absorbed(j, "siteAPs", apList);
    // A value of the wrong type is dropped here and for the profile, whereas in `ssid` or `label`
    // above it would fail the record.
    m.site = absorbed(j, "site", textValue);
    m.profile = absorbed(j, "profile", textValue);
    metadata = std::move(m);
}

void to_json(json& j, const SessionMetadata& m) { j = encodedWithoutLongLists(m, false); }

// With `leaveOut`, tunes and captures are written as empty lists, not omitted, so the result still
// has the usual shape and decodes. It reads back as a record without any, so it can't replace the
// full one.
json encodedWithoutLongLists(const SessionMetadata& m, bool leaveOut) {
    using M = SessionMetadata;
    // These keys are written every time, the required ones among them, while the rest appear only
    // when set. The ternary spares building the two lists when they are left out.
    json out{{"format", m.format}, {"started", m.started}, {"clients", listOf(m.clients, encodeClient)},
             {"clock", m.clock}, {"tunes", leaveOut ? json::array() : listOf(m.tunes, encodeTune)},
             {"captures", leaveOut ? json::array() : listOf(m.captures, encodeCapture)},
             {"configuration", m.configuration}};
    put(out, "ended", m.ended);
    put(out, "tshark", m.tshark);
    put(out, "app", m.app);
    put(out, "sensor", m.sensor);
    put(out, "sensorSession", m.sensorSession);
    put(out, "sensorSoftware", m.sensorSoftware);
    putList(out, "searches", m.searches, encodeSearch);
    putList(out, "sleeps", m.sleeps, [](const M::Sleep& s) { return json{{"start", s.start}, {"end", s.end}}; });
    putList(out, "deafRadios", m.deafRadios, [](const M::DeafRadio& d) {
        json entry{{"radio", rawValue(d.radio)}, {"start", d.start}, {"end", d.end}, {"serving", d.serving}};
        if (d.pi) entry["pi"] = timeWindow(*d.pi);
        return entry;
    });
    putList(out, "radiosOut", m.radiosOut, [](const M::RadioOut& r) {
        return json{{"radio", rawValue(r.radio)}, {"time", r.time}, {"reason", r.reason}};
    });
    putList(out, "undervoltages", m.undervoltages, [](const M::Undervoltage& u) {
        json entry{{"start", u.start}};
        put(entry, "end", u.end);
        return entry;
    });
    putList(out, "marks", m.marks, [](const M::Mark& mark) {
        json entry{{"time", mark.time}};
        put(entry, "text", mark.text);
        return entry;
    });
    putList(out, "decodeLags", m.decodeLags, [](const M::DecodeLag& lag) {
        return json{{"radio", rawValue(lag.radio)}, {"seconds", lag.seconds}};
    });
    putList(out, "detachments", m.detachments, encodeDetachment);
    putList(out, "syncFailures", m.syncFailures, [](const M::SyncFailure& f) {
        return json{{"radio", rawValue(f.radio)}, {"count", f.count}, {"reason", f.reason}};
    });
    put(out, "note", m.note);
    put(out, "failure", m.failure);
    if (m.outcome) out["outcome"] = std::string(rawValue(*m.outcome));
    put(out, "ssid", m.ssid);
    put(out, "label", m.label);
    put(out, "source", m.source);
    put(out, "place", m.place);
    putList(out, "findings", m.findings, [](const RuleName& name) { return name.rawValue; });
    putList(out, "aps", m.aps, encodeAP);
    putList(out, "siteAPs", m.siteAPs, encodeAP);
    put(out, "site", m.site);
    put(out, "profile", m.profile);
    // Has to stay after the last key is set, since a value added below it would go unchecked.
    // Lists left out above are not in `out`, so their numbers are not checked either.
    requireFinite(out, "");
    return out;
}

} // namespace veltrane
