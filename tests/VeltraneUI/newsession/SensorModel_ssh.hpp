#pragma once

// The new-session model over a real sensor link, as the ssh tests check it: the recording folder
// in the settings, the link as the sensor, the Local Network allowed, the store's held port, and
// the fake sensor's own software as the carried one, so that its fit is current.

#include "NewSessionModel.hpp"

#include "SettingsBackend.hpp"

#include <QCoreApplication>

#include <filesystem>
#include <functional>
#include <memory>

namespace veltrane::testing {

struct SensorModelOverSsh {
    SensorModelOverSsh(const std::filesystem::path& recordings, std::shared_ptr<const SensorLink> link)
        : settings(std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{
                       {"recordingFolder", QString::fromStdString(recordings.string())}}),
                   ArgumentDomain()) {
        NewSessionModel::Operations operations;
        operations.sensor = [link] { return NewSessionSensor{link, "sensor", false}; };
        operations.localNetworkDenied = [] { return std::optional<bool>(false); };
        model = NewSessionModel::make(settings, operations, std::make_shared<ManualClock>(0), port);
        SensorSources sources = SensorSources::carried();
        sources.version = "v0.9-test";
        sources.interface = 7;
        sources.minimum = 1;
        model->setSources(sources);
    }

    // Lets the held jobs and their continuations run, ten rounds or until `done`.
    void settle(const std::function<bool()>& done = [] { return false; }) {
        for (int i = 0; i < 10 && !done(); ++i) {
            port->releaseAll();
            QCoreApplication::processEvents();
        }
    }

    AppSettings settings;
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    std::shared_ptr<NewSessionModel> model;
};

} // namespace veltrane::testing
