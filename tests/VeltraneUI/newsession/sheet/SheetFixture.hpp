#pragma once

// A new-session model for the views' tests: memory settings, the held port (nothing runs until the
// test releases it), a manual clock and a sensor link that answers nothing.

#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"
#include "newsession/NewSessionFixtures.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace veltrane::sheettest {

class QuietLink final : public SensorLink {
public:
    mutable std::vector<SensorCommand> seen;
    std::string run(const SensorCommand& command, std::stop_token) const override {
        seen.push_back(command);
        return {};
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
};

struct SheetFixture : ::testing::Test {
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(
        std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{{"recordingFolder", QString("/nonexistent/rec")}}),
        ArgumentDomain());
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    std::shared_ptr<QuietLink> link = std::make_shared<QuietLink>();
    std::shared_ptr<NewSessionModel> model;

    void SetUp() override {
        NewSessionModel::Operations operations;
        operations.sensor = [this] { return NewSessionSensor{link, "pi", false}; };
        operations.localNetworkDenied = [] { return std::optional<bool>(false); };
        model = NewSessionModel::make(*settings, operations, std::make_shared<ManualClock>(0), port);
        SensorSources sources;
        sources.version = "2.0";
        sources.interface = 3;
        sources.minimum = 2;
        sources.archive = "tar"; // carried, so Update Sensor may offer itself
        model->setSources(sources);
    }
    // The model's link for its rounds and actions, which it makes at its first use, off the main
    // thread: made now.
    void linked() {
        model->withSensor([](NewSessionModel&, const NewSessionSensor*, std::exception_ptr) {});
        port->releaseAll();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // Work a test left held keeps the model alive: dropped unrun.
        model.reset();
        port->drop();
        port->pauses.clear();
        QCoreApplication::processEvents();
    }

    SensorFit fit(std::optional<std::string> version, int interface, bool incomplete = false) const {
        SensorSoftware software;
        software.version = std::move(version);
        software.interface = interface;
        if (incomplete) software.incompleteInstall = true;
        return SensorFit(software, model->sources());
    }
};

// An AP with active radios; radio i's MAC is the AP's plus 0x10 * (i + 1).
inline MistDeviceStats ap(std::uint64_t mac, std::optional<std::string> name, const std::vector<std::pair<const char*, int>>& radios) {
    std::vector<MistRadioStats> made;
    std::uint64_t next = mac;
    for (const auto& [band, channel] : radios) made.push_back(newsession::test::radio(band, channel, 20, next += 0x10));
    return newsession::test::ap(std::move(name), mac, std::move(made));
}

// A Mist form on site "HQ" whose chosen client is on `own`'s 5 GHz radio, channel 36.
inline void chooseClientOn(NewSessionModel& model, std::uint64_t own) {
    model.setUseMist(true);
    model.setSite(MistSite{"s1", "HQ"});
    MistClientSummary summary(MACAddress(0x02ccddee0001));
    model.setSelected(summary);
    MistClientStats stats;
    stats.mac = summary.mac;
    stats.apMAC = MACAddress(own);
    stats.band = "5";
    stats.channel = 36;
    model.setSelectedStats(stats);
}

} // namespace veltrane::sheettest
