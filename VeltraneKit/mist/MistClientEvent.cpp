/*
 * Reads logged client events and pages of them from JSON, classifies authentication failures and
 * sorts events by time. Reading is lenient: a member that is missing or of the wrong kind leaves
 * its field empty. The classification rests on the event type together with the text codes, which
 * the constructor takes from an array or, failing that, from the message text.
 */
#include "mist/MistClientEvent.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace veltrane {

// A reading of 250 becomes 0.25 seconds; an absent one stays absent rather than becoming 0.
static std::optional<double> milliseconds(const MistJSON& json) {
    const auto value = json.doubleValue();
    if (!value) return std::nullopt;
    return *value / 1000;
}

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Every "(" digits ")" in the text, left to right without overlap; digits too many for a 64-bit
// integer give nothing.
static std::vector<std::int64_t> codesInText(std::string_view text) {
    std::vector<std::int64_t> codes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '(') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < text.size() && isDigit(text[j])) ++j;
        if (j == i + 1 || j == text.size() || text[j] != ')') {
            // Moves on by one character only, so that in "((514)" the second parenthesis still
            // gets its turn and yields 514.
            ++i;
            continue;
        }
        std::int64_t code = 0;
        const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + j, code);
        if (error == std::errc() && end == text.data() + j) codes.push_back(code);
        i = j + 1;
    }
    return codes;
}

MistClientEvent::MistClientEvent(const MistJSON& json) : raw(json) {
    type = json.memberOrNull("type").stringValue();
    typeCode = json.memberOrNull("type_code").intValue();
    reasonCode = json.memberOrNull("reason_code").intValue();
    statusCode = json.memberOrNull("status_code").intValue();
    authorizationReasonCode = json.memberOrNull("authorization_reason_code").intValue();
    text = json.memberOrNull("text").stringValue();
    // An array wins even when it is empty; the text is searched only when there is no array.
    // Elements that are not integers are dropped.
    if (const auto* codes = json.memberOrNull("text_codes").arrayValue()) {
        for (const auto& element : *codes)
            if (const auto code = element.intValue()) textCodes.push_back(*code);
    } else if (text) {
        textCodes = codesInText(*text);
    }
    timestamp = json.memberOrNull("timestamp").doubleValue();
    ap = json.memberOrNull("ap").macValue();
    bssid = json.memberOrNull("bssid").macValue();
    band = json.memberOrNull("band").stringValue();
    channel = json.memberOrNull("channel").intValue();
    ssid = json.memberOrNull("ssid").stringValue();
    keyManagement = json.memberOrNull("key_mgmt").stringValue();
    proto = json.memberOrNull("proto").stringValue();
    dhcpLatency = json.memberOrNull("dhcp_latency").doubleValue();
    arpLatency = milliseconds(json.memberOrNull("arp_latency"));
    dnsLatency = milliseconds(json.memberOrNull("dns_latency"));
    sinceAssociation = milliseconds(json.memberOrNull("time_since_assoc"));
}

static bool isAuthFailure(const MistClientEvent& event) {
    return event.type && event.type->find("AUTH_FAILURE") != std::string::npos;
}

static bool hasCode(const MistClientEvent& event, std::int64_t code) {
    return std::find(event.textCodes.begin(), event.textCodes.end(), code) != event.textCodes.end();
}

bool MistClientEvent::isRADIUSTimeout() const {
    return isAuthFailure(*this) && hasCode(*this, radiusTimeoutCode);
}

bool MistClientEvent::isRADIUSReject() const {
    return isAuthFailure(*this) && hasCode(*this, radiusRejectCode);
}

// Code 514 beside 768 counts as a timeout, so an event is never both. Without a time since the
// association the answer is false; exactly 60 seconds is still false, 60.5 is true.
bool MistClientEvent::isReauthFailure() const {
    return isAuthFailure(*this) && hasCode(*this, reauthFailureCode) && !hasCode(*this, radiusTimeoutCode) && sinceAssociation
        && *sinceAssociation > reauthAfter;
}

MistEventPage::MistEventPage(const MistJSON& json) {
    if (const auto* elements = json.memberOrNull("results").arrayValue()) {
        // An element of any kind becomes an event, so the size of `results` equals the number of
        // elements received. The poller adds up these sizes and compares them with `total` to
        // decide whether to ask for another page.
        for (const auto& element : *elements) results.emplace_back(element);
    }
    total = json.memberOrNull("total").intValue();
    next = json.memberOrNull("next").stringValue();
    start = json.memberOrNull("start").doubleValue();
    end = json.memberOrNull("end").doubleValue();
}

std::vector<MistClientEvent> MistClientEvent::inTimeOrder(std::vector<MistClientEvent> events) {
    // A strict weak order whatever the stamps hold: a NaN stamp, which no JSON number gives, sorts
    // after every number instead of breaking the sort.
    const auto rank = [](const MistClientEvent& e) { return !e.timestamp ? 0 : std::isnan(*e.timestamp) ? 2 : 1; };
    std::stable_sort(events.begin(), events.end(), [&](const MistClientEvent& a, const MistClientEvent& b) {
        const int ra = rank(a);
        const int rb = rank(b);
        if (ra != rb) return ra < rb;
        // Only two real numbers are compared. Within the other two ranks no event precedes
        // another, so the stable sort leaves them in their given order: stamps 5, none, 3 become
        // none, 3, 5.
        return ra == 1 && *a.timestamp < *b.timestamp;
    });
    return events;
}

} // namespace veltrane
