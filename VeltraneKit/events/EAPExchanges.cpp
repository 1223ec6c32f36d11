/*
 * Rebuilds EAP logins from a link's events, and converts their outcomes and unanswered waits to
 * and from text or JSON. Both eapExchanges overloads feed the events one by one to an
 * ExchangeBuilder and take its list at the end. The builder holds at most one open exchange:
 * requests and responses add waits to it, and a success, failure, disconnect or restart moves it
 * to the finished list. Waits are plain differences of event times, so the events have to come in
 * capture order. The builder also keeps pointers to earlier events, so the caller's list must stay
 * unchanged during the pass.
 */
#include "events/EAPExchanges.hpp"

#include "events/Event.hpp"
#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace veltrane {

// The switch has no default, so a compiler can warn about an outcome left out here; the return
// after it serves only a value outside the enumerators.
std::string_view rawValue(EAPExchange::Outcome outcome) {
    switch (outcome) {
    case EAPExchange::Outcome::success: return "success";
    case EAPExchange::Outcome::failure: return "failure";
    case EAPExchange::Outcome::incomplete: return "incomplete";
    }
    return "incomplete";
}

// Searches allEAPOutcomes through rawValue, so an outcome missing from that array could be written
// but not read back. The match is exact: "Success" gives no value.
std::optional<EAPExchange::Outcome> eapOutcomeFromRaw(std::string_view text) {
    for (const auto outcome : allEAPOutcomes)
        if (rawValue(outcome) == text) return outcome;
    return std::nullopt;
}

std::string_view rawValue(EAPExchange::Unanswered::End end) {
    using End = EAPExchange::Unanswered::End;
    switch (end) {
    case End::clientRestart: return "clientRestart";
    case End::clientDisconnect: return "clientDisconnect";
    case End::apRestart: return "apRestart";
    case End::apDisconnect: return "apDisconnect";
    }
    return "clientRestart";
}

std::optional<EAPExchange::Unanswered::End> unansweredEndFromRaw(std::string_view text) {
    for (const auto end : allUnansweredEnds)
        if (rawValue(end) == text) return end;
    return std::nullopt;
}

std::string_view text(EAPExchange::Unanswered::End end) {
    using End = EAPExchange::Unanswered::End;
    switch (end) {
    case End::clientRestart: return "the client started over";
    case End::clientDisconnect: return "the client left";
    case End::apRestart: return "the AP started over";
    case End::apDisconnect: return "the AP disconnected the client";
    }
    return "";
}

bool fromAP(EAPExchange::Unanswered::End end) {
    using End = EAPExchange::Unanswered::End;
    switch (end) {
    case End::clientRestart:
    case End::clientDisconnect: return false;
    case End::apRestart:
    case End::apDisconnect: return true;
    }
    // A value outside the enumerators counts as the client's side, in line with rawValue's
    // fallback to clientRestart.
    return false;
}

void to_json(nlohmann::json& j, const EAPExchange::Unanswered::End& end) { j = std::string(rawValue(end)); }

void from_json(const nlohmann::json& j, EAPExchange::Unanswered::End& end) {
    // Checked first because get_ref on another JSON type would throw the library's own error
    // instead of a JSONDecodingError.
    if (!j.is_string())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the end of an unanswered wait must be a text");
    const auto& raw = j.get_ref<const std::string&>();
    const auto parsed = unansweredEndFromRaw(raw);
    if (!parsed)
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                fmt::format("\"{}\" is not an end of an unanswered wait", raw));
    end = *parsed;
}

void to_json(nlohmann::json& j, const EAPExchange::Unanswered& unanswered) {
    j = nlohmann::json{{"wait", unanswered.wait}, {"end", unanswered.end}};
}

void from_json(const nlohmann::json& j, EAPExchange::Unanswered& unanswered) {
    if (!j.is_object())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an unanswered wait object");
    // A null value counts as missing. The returned reference points into j.
    const auto required = [&](const char* key) -> const nlohmann::json& {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null())
            throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound,
                                    fmt::format("no value for the key \"{}\"", key));
        return *it;
    };
    const auto& wait = required("wait");
    if (!wait.is_number())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "the value of \"wait\" is not a number");
    // Decoding into a local leaves the caller's value as it was when a later field throws.
    EAPExchange::Unanswered decoded;
    decoded.wait = wait.get<double>();
    decoded.end = required("end").get<EAPExchange::Unanswered::End>();
    unanswered = decoded;
}

namespace {

// One pass over a link's events, building the exchanges in the order they open.
class ExchangeBuilder {
public:
    explicit ExchangeBuilder(const std::set<double>& acknowledged) : acknowledged_(acknowledged) {}

    void add(const Event& event) {
        using K = Event::Kind;
        const auto& kind = event.kind;
        // An association request ends the old login, with its own time as the end, but opens no
        // new one. An EAPOL-Start opens the next exchange itself and leaves the old one's end
        // empty.
        if (kind.is<K::AssociationRequest>()) {
            if (open_) cutShort(event, EAPExchange::Unanswered::End::clientRestart, event.time);
            reset();
        } else if (kind.is<K::Deauthentication>() || kind.is<K::Disassociation>()) {
            disconnect(event);
        } else if (kind.is<K::EapolStart>()) {
            if (open_) cutShort(event, EAPExchange::Unanswered::End::clientRestart, std::nullopt);
            reset();
            openAt(event);
        } else if (const auto* request = kind.as<K::EapRequest>()) {
            addRequest(event, *request);
        } else if (const auto* response = kind.as<K::EapResponse>()) {
            addResponse(event, *response);
        } else if (kind.is<K::EapSuccess>()) {
            // A success with nothing open becomes an exchange of its own, with equal start and end
            // and no steps.
            if (!open_) openAt(event);
            if (waiting_) addRadiusWait(event.time);
            close(EAPExchange::Outcome::success, event.time);
        } else if (kind.is<K::EapFailure>()) {
            if (!open_) openAt(event);
            // The failure wait stays empty when no response is waiting, as for a failure straight
            // after a request.
            if (waiting_) open_->failureWait = addRadiusWait(event.time);
            // Copied before close resets it. A request does not clear the alert, so alert,
            // request, failure still counts; a later response without an alert does clear it.
            open_->clientAlert = alert_;
            close(EAPExchange::Outcome::failure, event.time);
        }
    }

    std::vector<EAPExchange> finish() {
        // An exchange still open at the end keeps no unanswered wait: the capture simply ended.
        if (open_) exchanges_.push_back(std::move(*open_));
        open_.reset();
        return std::move(exchanges_);
    }

private:
    void disconnect(const Event& event) {
        const auto end = event.fromClient ? EAPExchange::Unanswered::End::clientDisconnect
                                          : EAPExchange::Unanswered::End::apDisconnect;
        // These marks need pending_ and the open exchange, so they come before cutShort and reset.
        // A client that leaves after answering is not marked, since addResponse has cleared
        // pending_.
        if (event.fromClient && pending_ && event.ap == pending_->ap && open_) {
            open_->clientLeft = true;
            open_->clientHeard = heard_ && retransmitted_;
        }
        if (open_) cutShort(event, end, event.time);
        reset();
    }

    void addRequest(const Event& event, const Event::Kind::EapRequest& request) {
        // The same identifier as the AP's previous request means a resend, even if a response came
        // between. A request without an identifier is never taken for one.
        retransmitted_ = request.id && previousID_ && *request.id == *previousID_;
        constexpr std::int64_t identity = 1;
        // The identity hash condition keeps the first Identity request inside the exchange that an
        // EAPOL-Start opened.
        if (request.type == identity && open_ && open_->identityHash && !retransmitted_) {
            // The AP started the login over; this request is the first of a new exchange.
            cutShort(event, EAPExchange::Unanswered::End::apRestart, std::nullopt);
            reset();
        }
        if (!open_) openAt(event);
        if (retransmitted_) {
            // A resend: the client's answer (if any) did not reach the server's side, so the
            // wait it began leaves no latency; whether the client heard the request carries over.
            open_->requestRetransmissions += 1;
        } else {
            // Must run before answered_ and waiting_ are cleared below, since the radius step is
            // built from them. A response at 3.0 and a new request at 3.2 give a latency of 0.2 s.
            if (waiting_) addRadiusWait(event.time);
            heard_ = false;
        }
        // Looked up by exact double, so the set must hold the very time values the events carry.
        if (acknowledged_.contains(event.time)) heard_ = true;
        // The client's wait runs from the first copy: a request at 1.0, its resend at 2.0 and the
        // response at 2.5 give one client step of 1.5 s. If a response came between the copies,
        // pending_ is null and the wait begins at the resend.
        if (!retransmitted_ || !pending_) pending_ = &event;
        constexpr std::int64_t firstMethod = 4; // below: Identity, Notification, Nak
        if (request.type && *request.type >= firstMethod) open_->method = request.type;
        answered_ = nullptr;
        waiting_ = false;
        waitStart_ = 0;
        previousID_ = request.id;
    }

    void addResponse(const Event& event, const Event::Kind::EapResponse& response) {
        if (!open_) openAt(event);
        // Only the first response to a request makes a client step. A repeated one finds pending_
        // null, yet still restarts the server's wait from its own time.
        if (pending_) {
            appendStep(EAPExchange::Step::Kind::client, event.time);
            pending_ = nullptr;
        }
        waitStart_ = event.time;
        constexpr std::int64_t identity = 1;
        if (response.type == identity && response.identityHash) open_->identityHash = response.identityHash;
        answered_ = &event;
        waiting_ = true;
        alert_ = response.tlsAlert;
    }

    void openAt(const Event& event) {
        EAPExchange exchange;
        exchange.start = event.time;
        exchange.firstFrame = event.frame;
        exchange.radio = event.radio;
        open_ = std::make_unique<EAPExchange>(std::move(exchange));
    }

    // Forgetting previousID_ as well keeps the next exchange's first request from passing as a
    // resend when it reuses the last identifier.
    void reset() {
        open_.reset();
        pending_ = nullptr;
        answered_ = nullptr;
        waiting_ = false;
        waitStart_ = 0;
        heard_ = false;
        alert_ = false;
        retransmitted_ = false;
        previousID_.reset();
    }

    // The server's answer ended the running wait: records its latency and step, and returns it.
    double addRadiusWait(double time) {
        // Needs an open exchange and a running wait. answered_ is set whenever waiting_ is, so
        // each latency gets its radius step.
        const double latency = time - waitStart_;
        open_->radiusLatencies.push_back(latency);
        appendStep(EAPExchange::Step::Kind::radius, time);
        return latency;
    }

    void appendStep(EAPExchange::Step::Kind kind, double end) {
        const Event* from = kind == EAPExchange::Step::Kind::client ? pending_ : answered_;
        if (!from) return;
        EAPExchange::Step step;
        step.kind = kind;
        step.start = from->time;
        step.end = end;
        step.frame = from->frame;
        if (const auto* request = from->kind.as<Event::Kind::EapRequest>()) {
            step.id = request->id;
            step.type = request->type;
        } else if (const auto* response = from->kind.as<Event::Kind::EapResponse>()) {
            step.id = response->id;
            step.type = response->type;
        }
        open_->steps.push_back(step);
    }

    // Needs an open exchange; callers follow with reset() to clear the remaining state. A response
    // at 3.0 and an AP disconnect at 8.0 record an unanswered wait of 5.0 s and a step over the
    // same span. When the client owed the answer, neither is recorded.
    void cutShort(const Event& event, EAPExchange::Unanswered::End end, std::optional<double> endTime) {
        open_->outcome = EAPExchange::Outcome::incomplete;
        open_->end = endTime;
        if (waiting_) {
            open_->unanswered = EAPExchange::Unanswered{event.time - waitStart_, end};
            appendStep(EAPExchange::Step::Kind::unanswered, event.time);
        }
        exchanges_.push_back(std::move(*open_));
        open_.reset();
    }

    // Adds no step itself, so a running server wait has to be recorded before the call.
    void close(EAPExchange::Outcome outcome, double time) {
        open_->outcome = outcome;
        open_->end = time;
        exchanges_.push_back(std::move(*open_));
        reset();
    }

    // Refers to the caller's set, which must outlive the builder.
    const std::set<double>& acknowledged_;
    std::vector<EAPExchange> exchanges_;
    // Held by pointer, not in a std::optional: GCC 12 then sees the open exchange's vectors
    // initialised wherever the builder ends (it warns falsely on the optional's payload).
    std::unique_ptr<EAPExchange> open_;
    const Event* pending_ = nullptr;  // the AP's request the client has not answered; a resend keeps the first
    const Event* answered_ = nullptr; // the client's response waiting for the AP's next message
    bool waiting_ = false;
    double waitStart_ = 0;
    std::optional<std::int64_t> previousID_; // of the AP's previous request, kept across responses
    bool retransmitted_ = false;
    // Some copy of the AP's current request was acknowledged; a request that is no resend starts
    // it afresh.
    bool heard_ = false;
    bool alert_ = false;
};

} // namespace

namespace Handshakes {

std::vector<EAPExchange> eapExchanges(const std::vector<Event>& events, const std::set<double>& acknowledged) {
    ExchangeBuilder builder(acknowledged);
    // The reference matters: the builder keeps event addresses for later steps, and a copy per
    // iteration would leave them dangling.
    for (const auto& event : events) builder.add(event);
    return builder.finish();
}

std::vector<EAPExchange> eapExchanges(const ChunkedList<Event>& events, const std::set<double>& acknowledged) {
    ExchangeBuilder builder(acknowledged);
    for (const auto& event : events) builder.add(event);
    return builder.finish();
}

} // namespace Handshakes

} // namespace veltrane
