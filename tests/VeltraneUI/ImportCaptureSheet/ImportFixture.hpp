/*
 * Builds small captures in memory and hands ImportCaptureModel fake versions of its outside work,
 * so an import can be driven without running tshark or fetching from Mist. The frame helpers feed
 * the capture builder, whose bytes a test writes into the scratch folder and opens through the
 * model. The fake's closures keep a pointer to the fake and share its counters under one mutex, so
 * it has to outlive the model's work. Settings, folder and clock are made afresh for each test.
 */
#pragma once

// Captures written with the test kit for the import's tests: radiotap 802.11 on one interface,
// with the access points and stations each test needs, and settings over a scratch folder.

#include "AppSettings.hpp"
#include "ImportCaptureModel.hpp"
#include "capturefiles/CaptureFile.hpp"
#include "mist/MistSeries.hpp"
#include "recording/RecordingReservation.hpp"
#include "recording/SessionDirectory.hpp"
#include "SettingsBackend.hpp"
#include "host/Clock.hpp"

#include "kit/Capture.hpp"
#include "kit/Data.hpp"
#include "kit/Elements.hpp"
#include "kit/Management.hpp"
#include "kit/Packet.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <memory>
#include <string>
#include <unistd.h>

namespace veltrane::importtest {

using namespace testkit;

inline const MACAddress ap = testkit::mac("02:00:00:00:00:aa");
inline const MACAddress busy = testkit::mac("40:00:00:00:00:01");   // most frames, never joins
inline const MACAddress joiner = testkit::mac("40:00:00:00:00:02"); // fewer frames, joins once
// 14:07:30 on 5 March 2026, UTC.
inline constexpr double importTime = 1772719650;

inline Bytes on(std::uint16_t frequency, const Frame& frame) {
    return packet(Radiotap().flags(0).channel(frequency).antennaSignal(-50), frame);
}

// One AP's beacons and, as asked, a busy station and a station that joins.
inline Bytes capture(bool stations, bool join, bool pcapng = false) {
    // Both writers exist on each call, but records go to the one that `pcapng` selects and only
    // its bytes are returned.
    PcapngWriter ng(ByteOrder::little, Bytes("kit"));
    ng.addInterface(PcapngInterface{LinkType::radiotap, Bytes("mon0")});
    PcapWriter pcap;
    // Records are one second apart from 100. With stations and a join there are 4 + 5 + 1 + 2 = 12
    // of them, at 100 to 111.
    double t = 100;
    const auto add = [&](const Bytes& bytes) {
        if (pcapng) ng.add(0, t, bytes);
        else pcap.add(t, bytes);
        t += 1;
    };
    for (int i = 0; i < 4; ++i) add(on(5180, beacon(ap, {ssid("lab")})));
    if (stations) {
        // The busy station sends 5 frames and the joiner at most 3, so ranking by frame count and
        // ranking by join pick different clients.
        for (int i = 0; i < 5; ++i) add(on(5180, data(Direction::toAP, busy, ap, llcSnap(0x0800, "x"))));
        if (join) add(on(5180, associationRequest(ap, joiner, {}, {ssid("lab")})));
        for (int i = 0; i < 2; ++i) add(on(5180, data(Direction::toAP, joiner, ap, llcSnap(0x0800, "x"))));
    }
    return pcapng ? ng.bytes() : pcap.bytes();
}

// Returns once a stop is requested, without polling.
inline void waitUntilStopped(std::stop_token stop) {
    std::mutex m;
    std::condition_variable stopped;
    // Declared after the mutex and the condition variable, so it is destroyed first and no
    // callback can touch them once they are gone.
    std::stop_callback wake(stop, [&] {
        // Taking the lock keeps the notification from falling between the waiter's check of the
        // predicate and its sleep, where it would be lost.
        std::lock_guard lock(m);
        stopped.notify_all();
    });
    // Locked only after the callback is registered: if a stop was already requested, the callback
    // runs inside its constructor on this thread, and a mutex already held here would deadlock.
    std::unique_lock lock(m);
    stopped.wait(lock, [&] { return stop.stop_requested(); });
}

// The kit's import replaced: the run writes one capture through the reservation and session.json,
// or blocks until stopped; the Mist fetch gives one sample.
struct FakeWork {
    bool tshark = true;
    // Looked at before `failAfterCapture`, so with both set the run blocks and ends as cancelled.
    bool blockUntilStopped = false;
    bool failAfterCapture = false;
    std::mutex mutex;
    std::condition_variable started;
    // Set under the mutex when a run begins and not cleared when it ends: it tells a waiter that a
    // run has started, not that one is still going.
    bool running = false;
    int runs = 0;

    // The closures read the flags when they are called, so a test may change them after handing
    // over the work.
    ImportCaptureModel::Work work() {
        ImportCaptureModel::Work w;
        w.locateTshark = [this]() -> std::optional<std::string> {
            if (!tshark) return std::nullopt;
            return "/opt/tshark";
        };
        w.tsharkVersion = [](const std::string&, std::stop_token) { return std::string("TShark (Wireshark) 4.6.9"); };
        w.run = [this](const CaptureFile& file, const CaptureInventory&, MACAddress client,
                       const std::shared_ptr<RecordingReservation>& reservation, std::optional<std::string> version,
                       const AppBuild& build, const FrameDecoder&, std::stop_token stop, const ImportProgress&) {
            {
                std::lock_guard lock(mutex);
                ++runs;
                running = true;
            }
            started.notify_all();
            (void)reservation->createFile(reservation->directory() / "capA.pcap");
            // The capture file has been created by now, so both failing paths discard a
            // reservation that already holds something.
            if (blockUntilStopped) {
                waitUntilStopped(stop);
                reservation->discard();
                throw std::runtime_error("cancelled");
            }
            if (failAfterCapture) {
                reservation->discard();
                throw ImportError::nothingKept(file.name(), client);
            }
            SessionMetadata metadata;
            // Fixed times, not taken from the capture: the session is 10 s long whatever file was
            // imported.
            metadata.started = 100;
            metadata.ended = 110;
            metadata.tshark = std::move(version);
            metadata.app = build;
            SessionMetadata::Client entry;
            entry.role = SessionMetadata::Role::client;
            entry.address = client;
            metadata.clients.push_back(entry);
            // The metadata written to the folder is the same that the model gets back.
            SessionDirectory(reservation->directory()).writeMetadata(metadata);
            return metadata;
        };
        w.mistEvents = [](const MistClient&, const std::string&, const SessionMetadata&, std::stop_token) {
            MistSample sample;
            // The sample falls on the session's end, 110.
            sample.time = 110;
            return MistSeries::of({sample});
        };
        return w;
    }
};

class Scratch : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes apart, and the test name keeps tests within
        // one process apart.
        folder = std::filesystem::temp_directory_path() /
                 ("veltrane-import-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Only named here, not created.
        recordings = folder / "recordings";
        settings = std::make_unique<AppSettings>(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
        settings->setRecordingFolder(QString::fromStdString(recordings.string()));
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path write(const std::string& name, std::string_view bytes) {
        testkit::writeFile(folder / name, bytes);
        return folder / name;
    }
    void configureMist(const QString& site) {
        settings->setMistAPIURL(QStringLiteral("https://api.mist.com"));
        settings->setMistOrgID(QStringLiteral("3fa85f64-5717-4562-b3fc-2c963f66afa6"));
        settings->setMistSiteID(site);
    }

    std::filesystem::path folder;
    std::filesystem::path recordings;
    std::unique_ptr<AppSettings> settings;
    ManualClock clock{importTime};
};

} // namespace veltrane::importtest
