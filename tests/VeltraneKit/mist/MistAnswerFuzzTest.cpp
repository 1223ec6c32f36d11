// Outside answers of every shape through the JSON value and the readers: each gives a value or
// none, never a crash (run under the sanitizers, which also check every number conversion).

#include "mist/HTTPMistClient.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientStats.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <random>

namespace veltrane {
namespace {

// Each member is an odd form of a field: a number as text, a fractional channel, a 1 where a
// boolean belongs, two spellings of one counter. 1e300 and -9.3e18 lie outside the 64-bit
// integers, so an unchecked cast of them would be undefined. The enclosing array matters too, as
// the statistics are then read from its first element.
constexpr const char* clientAnswer = R"j([{"mac": "0c1a2b3c4d5e", "hostname": "laptop", "rssi": -61, "snr": "30",
    "channel": 36.6, "band": "5", "bssid": "5c-5b-35-00-00-01", "ap_mac": "5c5b35000000", "tx_pkts": "7",
    "tx_packets": 5, "rx_packets": 1e300, "tx_bytes": -9.3e18, "power_saving": 1, "last_seen": 1718000000.5}])j";

// Besides an event, the results hold a bare 7 and a code of twenty digits that fits no 64-bit
// integer.
constexpr const char* eventAnswer = R"j({"results": [{"type": "CLIENT_AUTH_FAILURE", "text": "failed (768) (514)",
    "text_codes": [514, "768", true], "timestamp": "1718000000.5", "time_since_assoc": 61000, "arp_latency": 250,
    "dns_latency": "40", "channel": "6", "ap": "5c5b35000000"}, 7, {"text": "(99999999999999999999)"}],
    "total": "2", "next": "/x", "start": -1e300, "end": "nan"})j";

// Every lookup on every node, so that a conversion that is undefined somewhere shows.
static void walk(const MistJSON& value) {
    (void)value.stringValue();
    (void)value.doubleValue();
    (void)value.intValue();
    (void)value.boolValue();
    (void)value.stringList();
    (void)value.macValue();
    if (const auto* array = value.arrayValue())
        for (const auto& element : *array) walk(element);
    if (const auto* object = value.objectValue())
        for (const auto& [key, member] : *object) {
            // This compares addresses: a lookup has to find the very element stored in the object,
            // under odd keys such as an empty one as well.
            EXPECT_EQ(value.member(key), &member);
            walk(member);
        }
}

static bool allFinite(const MistJSON& value) {
    if (const auto* array = value.arrayValue())
        return std::all_of(array->begin(), array->end(), allFinite);
    if (const auto* object = value.objectValue())
        return std::all_of(object->begin(), object->end(), [](const auto& m) { return allFinite(m.second); });
    // Only number nodes count, so the string "nan" passes as finite.
    if (value.kind() == MistJSON::Kind::number) return std::isfinite(*value.doubleValue());
    return true;
}

// What every body must survive: decoding, a coding round trip, the lookups and all three readers.
static void readEverything(std::string_view body) {
    const auto value = MistJSON::decode(body);
    if (!value) return;
    walk(*value);
    // NaN is unequal to itself, so a round trip can be held to equality only when the value holds
    // finite numbers.
    if (allFinite(*value)) {
        EXPECT_EQ(nlohmann::json(*value).get<MistJSON>(), *value) << body;
    }

    const MistClientStats stats(*value);
    const auto* array = value->arrayValue();
    // An array stands for its first element. An empty array has none and is kept whole, as is a
    // value that is no array.
    EXPECT_EQ(stats.raw, array && !array->empty() ? array->front() : *value);
    const MistEventPage page(*value);
    const auto* results = value->memberOrNull("results").arrayValue();
    // Elements that are no objects are counted too: the 7 in eventAnswer still becomes an event.
    EXPECT_EQ(page.results.size(), results ? results->size() : 0u);
    for (const auto& event : page.results) {
        (void)event.isRADIUSTimeout();
        (void)event.isRADIUSReject();
        (void)event.isReauthFailure();
    }
    EXPECT_EQ(MistClientEvent(*value).raw, *value);
}

TEST(MistAnswerFuzzTest, EveryCutOfAnObjectIsNotJSONAndTheWholeReads) {
    for (const char* answer : {clientAnswer, eventAnswer}) {
        const std::string text(answer);
        // readEverything returns silently on a body that does not decode, so without this check a
        // broken literal would test nothing.
        ASSERT_TRUE(MistJSON::decode(text));
        readEverything(text);
        // Cuts inside the outermost brackets: never a document (trailing blanks aside).
        const auto last = text.find_last_not_of(" \n");
        for (std::size_t length = 0; length < last; ++length) {
            SCOPED_TRACE(length);
            EXPECT_FALSE(MistJSON::decode(std::string_view(text).substr(0, length)));
        }
    }
}

TEST(MistAnswerFuzzTest, MutatedAndRandomBodiesGiveAValueOrNone) {
    // The fixed seed makes each run produce the same bodies, so a failure can be repeated.
    std::mt19937 random(20261226);
    const std::string pieces[] = {"0",    "-1",   "1e300", "-1e300", "9.3e18", "1e400", "\"nan\"", "\"-9.3e18\"",
                                  "null", "true", "[]",    "{}",     "\"\"",   "\"0c-1a-2b-3c-4d-5e\"", "[[[[",
                                  "\"(7)(8)\"", "\"\\u0000\"", "\"\\ud800\"", ",", ":", "}", "]", "\"", "\xff"};
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string body = round % 2 ? clientAnswer : eventAnswer;
        const int edits = 1 + static_cast<int>(random() % 2);
        for (int e = 0; e < edits; ++e) {
            // The body cannot be empty here, which would divide by zero: at most two edits remove
            // at most 11 characters each from a far longer answer. A length that runs past the end
            // is clipped by replace and erase.
            const std::size_t at = random() % body.size();
            const std::size_t length = random() % 12;
            switch (random() % 3) {
            case 0: body.replace(at, length, pieces[random() % std::size(pieces)]); break;
            case 1: body.erase(at, length); break;
            case 2: body[at] = static_cast<char>(random() % 256); break;
            }
        }
        readEverything(body);
        if (MistJSON::decode(body)) ++decoded;
    }
    // The edits leave a good share readable, so the readers do see odd values, not only failures.
    EXPECT_GT(decoded, 300) << "of 3000";

    for (int round = 0; round < 2000; ++round) {
        std::string body(random() % 64, '\0');
        // The literal has 29 characters, so index 29 picks its terminating zero byte and the
        // bodies contain NULs as well.
        for (auto& c : body) c = "{}[]\",:0123456789.eE+-tfnul \\"[random() % 30];
        readEverything(body);
    }
}

TEST(MistAnswerFuzzTest, RetryAfterValuesGiveASecondsValueOrNone) {
    std::mt19937 random(429);
    const std::string alphabet = "0123456789.eE+-naifINFx ,:";
    for (int round = 0; round < 5000; ++round) {
        std::string header(1 + random() % 24, ' ');
        // The alphabet can spell "nan", "inf" and hexadecimal forms such as "0xF", which a lenient
        // number parser might accept.
        for (auto& c : header) c = alphabet[random() % alphabet.size()];
        const auto seconds = HTTPMistClient::retryAfterSeconds(header);
        if (seconds) {
            // A comparison with NaN is false, so this rejects NaN as well as negative waits;
            // infinity would pass, hence the finite check further down.
            EXPECT_GE(*seconds, 0) << header;
        }
        const std::string text = MistError::rateLimited(seconds).what();
        EXPECT_EQ(text.rfind("Mist rate limit reached (429)", 0), 0u) << header;
        if (seconds && std::isfinite(*seconds) && std::abs(*seconds) < 1e15) {
            EXPECT_NE(text.find(", retry in "), std::string::npos) << header;
        }
    }
}

} // namespace
} // namespace veltrane
