// Odd answers through the device, AP, search and identity readers, and odd stored records through
// their decoders: each gives a value or a decoding error, never a crash (run under the sanitizers,
// which also check every number conversion).

#include "host/JSONEncodingError.hpp"
#include "mist/MistAPEvent.hpp"
#include "mist/MistAPRead.hpp"
#include "mist/MistClientEvent.hpp"
#include "mist/MistClientSearch.hpp"
#include "mist/MistClientStats.hpp"
#include "mist/MistDeviceStats.hpp"
#include "mist/MistLocation.hpp"
#include "mist/MistSample.hpp"
#include "mist/MistSelf.hpp"

#include "MistPrinting.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace veltrane {
namespace {

// Numbers come as strings, flags as numbers, and eth1 and band_x are not objects. 9.3e18 lies just
// above the largest 64-bit signed integer, about 9.22e18, so converting it without a range check
// would be undefined behaviour.
constexpr const char* deviceAnswer = R"j({"id": "d1", "mac": "5c5b35000001", "name": "AP-3", "last_seen": "990",
    "uptime": 90, "num_clients": 1e300, "power_src": "PoE", "power_constrained": 1, "power_avail": "12900",
    "power_needed": 9.3e18, "power_opmode": "802.3at.", "status": "connected",
    "radio_stat": {"band_24": {"channel": "6", "util_all": 9.3e18, "util_tx": -9.3e18, "util_rx_in_bss": 40,
    "mac": "5c5b35000010", "noise_floor": "-95"}, "band_5": {"channel": 1e18, "power": "17"}, "band_x": 5},
    "port_stat": {"eth0": {"up": true, "speed": 1000, "full_duplex": 0, "rx_errors": "3", "rx_pkts": -1e300},
    "eth1": []}, "lldp_stat": {"system_name": "sw1", "port_id": "", "port_desc": "Gi1/0/7"}})j";

// The same kinds of oddity in events: a fractional channel, a huge number inside a string, a time
// given as a string and an address written with dashes.
constexpr const char* eventsAnswer = R"j({"results": [{"type": "AP_RRM_ACTION", "timestamp": "1718000000.5",
    "ap": "5c5b35000001", "band": "5", "pre_channel": 36.5, "channel": "9.3e18", "pre_bandwidth": 0, "bandwidth": 80,
    "pre_power": 0, "power": -9.3e18, "reason": "radar-detected", "port_id": "eth0"},
    {"type": "AP_RESTARTED", "timestamp": 1718000000, "mac": "5c-5b-35-00-00-01"},
    {"type": "AP_PORT_DOWN", "timestamp": 1718000001, "ap": "5c5b35000001", "port_id": "eth0"}], "total": 3})j";

// Serves two readers at once: results, total and next belong to the search, privileges and the
// names to the identity.
constexpr const char* searchAnswer = R"j({"results": [{"mac": "0c1a2b3c4d5e", "hostname": ["a", 5], "last_ip": "10.0.0.1",
    "random_mac": 2, "timestamp": "1e300", "last_ap": "5c5b35000001"}], "total": "1", "next": "/n",
    "privileges": [{"scope": "org", "role": "admin", "org_id": "O"}, {"scope": "site", "site_id": "S"}],
    "first_name": "F", "last_name": "L"})j";

constexpr const char* clientAnswer = R"j({"band": "5", "channel": 36, "last_seen": 100, "bssid": "5c5b35000011",
    "ap_mac": "5c5b35000001", "tx_retries": 9.3e18, "tx_pkts": -9.3e18})j";

// Gives one value to all the readers, whatever answer it was meant to be, so a device answer is
// also read as a search, an identity and client statistics. Results cast to void are computed only
// to run their code; the checks cover round trips through JSON and the number of search results.
static void readEverything(const MistJSON& value) {
    const MistDeviceStats device(value);
    for (const auto& radio : device.radios) {
        (void)radio.bandGHz();
        if (const auto shares = MistRadioShares::of(radio)) (void)shares->text();
    }
    (void)mistBandName(device.name);
    (void)device.uptime();
    (void)device.powerAvailable();
    if (const auto neighbour = device.lldp()) (void)neighbour->text();
    for (const auto& port : device.ports()) {
        (void)port.text();
        EXPECT_EQ(nlohmann::json(port).get<MistAPPort>(), port);
    }
    const MistAPRead read(device, std::nullopt, 1000);
    (void)read.lines(std::string("sw"));
    (void)read.rxErrorsGrowth(read);
    (void)read.rxPacketsGrowth(MistAPRead(MistDeviceStats(MistJSON()), std::nullopt, 0));
    (void)read.isPowerShort(15400);
    (void)read.startTime();
    // Only an encoding error is let through here. A stored read that fails to decode, or decodes
    // to something else, still fails the test.
    try {
        EXPECT_EQ(nlohmann::json(read).get<MistAPRead>(), read);
    } catch (const JSONEncodingError&) {
        // A time beyond every double, such as "1e400", has no stored form.
    }

    std::vector<MistAPEvent> events;
    // The whole value is tried as an event too, ahead of the elements of its results, so there is
    // at least one element even when results is missing or is no array.
    std::vector<MistJSON> elements{value};
    if (const auto* results = value.memberOrNull("results").arrayValue())
        elements.insert(elements.end(), results->begin(), results->end());
    for (const auto& element : elements) {
        auto event = MistAPEvent::read(element, 5);
        if (!event) continue;
        (void)event->titleLine();
        (void)event->textLine();
        (void)event->key();
        (void)event->isRadar();
        EXPECT_EQ(nlohmann::json(*event).get<MistAPEvent>(), *event);
        // The event is moved from here, so every use of it has to come before this line.
        events.push_back(std::move(*event));
    }
    (void)MistAPEvent::shown(events);

    const MistClientSearch search(value);
    // Each element must give a result, even one that is no object or has no usable member; results
    // that are no array give none.
    EXPECT_EQ(search.results.size(), value.memberOrNull("results").arrayValue() ? value.memberOrNull("results").arrayValue()->size() : 0u);
    const MistSelf self(value);
    (void)MistAccess(self, "O");

    const MistClientStats stats(value);
    std::vector<MistClientEvent> clientEvents;
    for (const auto& element : elements) clientEvents.emplace_back(element);
    (void)MistLocation::locate(stats, clientEvents, events, device.name, read.radios);
    for (const auto& element : elements) (void)MistSample::compactEvent(element);
}

// Makes one to three random edits: swapping a stretch for a JSON fragment, deleting a stretch, or
// overwriting one byte. The body must be longer than 18 characters, because two edits can delete 9
// each and the third still takes a remainder by its size.
static std::string mutated(std::string body, std::mt19937& random) {
    static const std::string pieces[] = {"0",     "-1",    "1e300", "-1e300", "9.3e18", "\"nan\"", "\"9.3e18\"", "null",
                                         "true",  "[]",    "{}",    "\"\"",   "\"5c5b35000002\"", "\"AP_RESTARTED\"",
                                         "\"(7)\"", ",",   ":",     "}",      "]",      "\""};
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = random() % body.size();
        // May reach past the end, as replace and erase stop there. A length of 0 turns the
        // replacement into an insertion and the deletion into nothing.
        const std::size_t length = random() % 10;
        switch (random() % 3) {
        case 0: body.replace(at, length, pieces[random() % std::size(pieces)]); break;
        case 1: body.erase(at, length); break;
        // Any byte value can land here, including zero and bytes that break the UTF-8.
        case 2: body[at] = static_cast<char>(random() % 256); break;
        }
    }
    return body;
}

TEST(MistRecordFuzzTest, MutatedAnswersGiveRecords) {
    // The fixed seed makes each run produce the same bodies, so a failure can be repeated.
    std::mt19937 random(39);
    int decoded = 0;
    const char* answers[] = {deviceAnswer, eventsAnswer, searchAnswer, clientAnswer};
    // The unedited answers go first; they must decode, since the result is dereferenced without a
    // check.
    for (const char* answer : answers) readEverything(*MistJSON::decode(answer));
    for (int round = 0; round < 4000; ++round) {
        const auto body = mutated(answers[round % std::size(answers)], random);
        const auto value = MistJSON::decode(body);
        if (!value) continue;
        ++decoded;
        SCOPED_TRACE(body);
        readEverything(*value);
    }
    // Bodies that are no longer JSON are skipped above, so without this floor the test could pass
    // while hardly reaching the readers.
    EXPECT_GT(decoded, 400) << "of 4000";
}

TEST(MistRecordFuzzTest, MutatedStoredRecordsDecodeOrFailCleanly) {
    MistAPEvent event;
    event.seen = 1718000100;
    event.time = 1718000000.5;
    event.ap = MACAddress(0x5c5b35000001);
    event.kind = MistAPEvent::Kind::rrm;
    event.band = "5";
    event.preChannel = 36;
    event.channel = 44;
    event.power = 17;
    event.reason = "x";
    MistAPPort port;
    port.name = "eth0";
    port.up = true;
    port.speed = 1000;
    port.rxErrors = 3;
    // Events sit at index 0 and ports at index 1; the branch on round % 2 below relies on this
    // order.
    const std::string stored[] = {nlohmann::json(event).dump(), nlohmann::json(port).dump()};

    std::mt19937 random(3939);
    int read = 0;
    for (int round = 0; round < 4000; ++round) {
        const auto body = mutated(stored[round % 2], random);
        // With exceptions switched off, a body that does not parse comes back as a discarded value
        // instead of throwing.
        const auto j = nlohmann::json::parse(body, nullptr, false);
        if (j.is_discarded()) continue;
        SCOPED_TRACE(body);
        try {
            if (round % 2 == 0) {
                const auto back = j.get<MistAPEvent>();
                (void)back.titleLine();
                // A NaN time would not equal itself and an infinite one has no JSON number, so
                // such events skip the round trip.
                if (std::isfinite(back.seen) && std::isfinite(back.time)) {
                    EXPECT_EQ(nlohmann::json(back).get<MistAPEvent>(), back);
                }
            } else {
                const auto back = j.get<MistAPPort>();
                (void)back.text();
                EXPECT_EQ(nlohmann::json(back).get<MistAPPort>(), back);
            }
            // Reached only if nothing threw. The handler below accepts decoding errors alone, so
            // an exception of the JSON library that slips through a decoder fails the test.
            ++read;
        } catch (const JSONDecodingError&) {
        }
    }
    // Keeps a decoder that rejects nearly everything from passing.
    EXPECT_GT(read, 100) << "of 4000";
}

} // namespace
} // namespace veltrane
