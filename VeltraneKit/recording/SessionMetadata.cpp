#include "recording/SessionMetadata.hpp"

#include "hints/base/JSONPath.hpp"

#include <nlohmann/json.hpp>

namespace veltrane {

namespace jp = jsonpath;
using nlohmann::json;

std::string_view rawValue(SessionMetadata::Role role) {
    return role == SessionMetadata::Role::client ? "client" : "reference";
}

std::string_view rawValue(SessionMetadata::Capture::Kind kind) {
    using Kind = SessionMetadata::Capture::Kind;
    switch (kind) {
    case Kind::discovery: return "discovery";
    case Kind::focus: return "focus";
    case Kind::reconnect: return "reconnect";
    case Kind::context: return "context";
    case Kind::imported: return "imported";
    }
    return "discovery";
}

std::optional<SessionMetadata::Client> SessionMetadata::reference() const {
    for (const auto& client : clients)
        if (client.role == Role::reference) return client;
    return std::nullopt;
}

namespace {

// Values of other records decoded with their own rules; their errors are wrapped with the path.
template <typename T>
T value(const json& j, std::string_view path) {
    try {
        return j.get<T>();
    } catch (const JSONDecodingError& error) {
        jp::fail(error.kind(), path, error.what());
    } catch (const json::exception& error) {
        jp::fail(JSONDecodingError::Kind::typeMismatch, path, error.what());
    }
}

MACAddress address(const json& j, std::string_view path) {
    const auto parsed = MACAddress::parse(jp::text(j, path));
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

template <typename F>
auto optionalOf(const json& j, std::string_view key, std::string_view path, F read)
    -> std::optional<decltype(read(j, path))> {
    const auto* found = jp::optional(j, key);
    if (!found) return std::nullopt;
    return read(*found, jp::child(path, key));
}

const auto numberValue = [](const json& j, std::string_view path) { return jp::number(j, path); };
const auto wholeValue = [](const json& j, std::string_view path) { return jp::whole(j, path); };
const auto booleanValue = [](const json& j, std::string_view path) { return jp::boolean(j, path); };
const auto addressValue = [](const json& j, std::string_view path) { return address(j, path); };

SessionMetadata::Client::Address clientAddress(const json& j, std::string_view path) {
    jp::object(j, path);
    return {address(jp::required(j, "address", path), jp::child(path, "address")), number(j, "time", path),
            optionalOf(j, "pi", path, numberValue)};
}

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
    for (std::size_t k = 0; k < j.size(); ++k) {
        try {
            list.push_back(read(j[k], jp::element(path, k)));
        } catch (const std::exception&) {
            // written by another build, or damaged: the rest of the file still opens
        }
    }
    return list;
}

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
    tune.reason = optionalOf(j, "reason", path, [](const json& text, std::string_view at) {
        return SessionMetadata::Tune::Reason{jp::text(text, at)};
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
    search.pi = optionalOf(j, "pi", path, [](const json& pi, std::string_view at) {
        jp::object(pi, at);
        return SessionMetadata::Search::PiTimes{number(pi, "lost", at), number(pi, "started", at),
                                                optionalOf(pi, "found", at, numberValue)};
    });
    return search;
}

SessionMetadata::Sleep sleep(const json& j, std::string_view path) {
    jp::object(j, path);
    return {number(j, "start", path), number(j, "end", path)};
}

SessionMetadata::DeafRadio deafRadio(const json& j, std::string_view path) {
    jp::object(j, path);
    SessionMetadata::DeafRadio deaf;
    deaf.radio = radio(jp::required(j, "radio", path), jp::child(path, "radio"));
    deaf.start = number(j, "start", path);
    deaf.end = number(j, "end", path);
    deaf.serving = jp::boolean(jp::required(j, "serving", path), jp::child(path, "serving"));
    deaf.pi = optionalOf(j, "pi", path, [](const json& pi, std::string_view at) {
        jp::object(pi, at);
        return TimeWindow{number(pi, "start", at), number(pi, "end", at)};
    });
    return deaf;
}

SessionMetadata::Detachment detachment(const json& j, std::string_view path) {
    jp::object(j, path);
    SessionMetadata::Detachment detachment;
    detachment.start = number(j, "start", path);
    detachment.end = optionalOf(j, "end", path, numberValue);
    detachment.piStart = number(j, "piStart", path);
    detachment.piEnd = optionalOf(j, "piEnd", path, numberValue);
    return detachment;
}

} // namespace

void from_json(const json& j, SessionMetadata& metadata) {
    jp::object(j, "");
    SessionMetadata m;
    m.ended = optionalOf(j, "ended", "", numberValue);
    m.clients = lenientList<SessionMetadata::Client>(jp::required(j, "clients", ""), "clients", client);
    m.clock = value<ClockModel>(jp::required(j, "clock", ""), "clock");
    if (const auto* list = jp::optional(j, "tunes")) m.tunes = lenientList<SessionMetadata::Tune>(*list, "tunes", tune);
    if (const auto* list = jp::optional(j, "captures"))
        m.captures = lenientList<SessionMetadata::Capture>(*list, "captures", capture);
    if (const auto* list = jp::optional(j, "searches"))
        m.searches = strictList<SessionMetadata::Search>(*list, "searches", search);
    if (const auto* list = jp::optional(j, "sleeps"))
        m.sleeps = strictList<SessionMetadata::Sleep>(*list, "sleeps", sleep);
    if (const auto* list = jp::optional(j, "deafRadios"))
        m.deafRadios = lenientList<SessionMetadata::DeafRadio>(*list, "deafRadios", deafRadio);
    if (const auto* list = jp::optional(j, "detachments"))
        m.detachments = lenientList<SessionMetadata::Detachment>(*list, "detachments", detachment);
    if (const auto* source = jp::optional(j, "source")) m.source = value<CaptureSource>(*source, "source");
    if (const auto place = j.find("place"); place != j.end()) {
        // A place this build does not know, or null, reads as unknown rather than rejecting the file.
        m.place = CapturePlace::unknown;
        if (place->is_string())
            if (const auto known = capturePlaceFromRaw(place->get<std::string>())) m.place = *known;
    }
    metadata = std::move(m);
}

} // namespace veltrane
