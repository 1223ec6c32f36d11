/*
 * Builds the small session records that the library's tests start from. `session` gives the base
 * record, and a test then fills in tunes, APs or an outcome with the other builders before it
 * makes a recording of it or writes it to disk.
 */
#pragma once

// Small session records for the library's tests.

#include "library/RecentRecording.hpp"
#include "recording/SessionMetadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::testing {

// EXPECT_TRUE records a failure without leaving the function, which a helper that returns a value
// needs; a malformed text therefore fails the test and still yields a default address.
inline MACAddress mac(const char* text) {
    auto address = MACAddress::parse(text);
    EXPECT_TRUE(address) << text;
    return address.value_or(MACAddress{});
}

inline SessionMetadata::AP ap(const char* bssid, std::optional<std::string> name = std::nullopt) {
    SessionMetadata::AP entry;
    entry.bssid = mac(bssid);
    entry.name = std::move(name);
    return entry;
}

inline SessionMetadata::Tune tune(Radio radio, std::int64_t primary, std::int64_t width, const char* reason) {
    SessionMetadata::Tune entry;
    entry.radio = radio;
    entry.primaryMHz = primary;
    entry.widthMHz = width;
    entry.reason = SessionMetadata::Tune::Reason(reason);
    return entry;
}

// A session of the client at `started`, one capture on capA.
inline SessionMetadata session(double started, const char* client = "a4:83:e7:11:22:33") {
    SessionMetadata metadata;
    metadata.started = started;
    SessionMetadata::Client entry;
    entry.address = mac(client);
    metadata.clients.push_back(entry);
    SessionMetadata::Capture capture;
    capture.radio = Radio::capA;
    metadata.captures.push_back(capture);
    return metadata;
}

} // namespace veltrane::testing
