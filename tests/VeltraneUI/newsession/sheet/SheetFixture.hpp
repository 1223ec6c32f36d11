#pragma once

// A new-session model for the views' tests: memory settings, the held port (nothing runs until the
// test releases it), a manual clock and a sensor link that answers nothing.

#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"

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
    void TearDown() override {
        model.reset();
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

inline MistDeviceStats ap(const char* mac, std::optional<std::string> name, std::vector<std::pair<std::string, int>> radios) {
    MistDeviceStats stats;
    stats.mac = MACAddress::parse(mac);
    stats.name = std::move(name);
    for (const auto& [band, channel] : radios) {
        MistRadioStats radio;
        radio.band = band;
        radio.channel = channel;
        radio.bandwidth = 20;
        stats.radios.push_back(radio);
    }
    return stats;
}

} // namespace veltrane::sheettest
