#pragma once

// A settings window on the settings' memory backend, offscreen, with every part it reaches
// scripted: a secret store in memory, a Mist client of scripted answers, a tshark check that can be
// held, a folder panel that answers what the test says, a recording URL opener, a sensor whose
// status command waits at a gate, a manual clock for its time-out and an updater whose work the
// test releases.

#include "SettingsView.hpp"

#include "SensorUpdater.hpp"
#include "StorePort.hpp"
#include "SubstituteKeychain.hpp"
#include "VeltraneUI/support/Gate.hpp"

#include "host/Error.hpp"
#include "host/Reaper.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistError.hpp"
#include "sensor/SensorLink.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <unistd.h>

namespace veltrane::settingstest {

inline constexpr const char* org = "6f4bf402-45f9-11e6-a5a6-0242ac110002";

using uitest::Gate;

// Answers "self" with the scripted document or failure, after the gate.
class ScriptedMist final : public MistClient {
public:
    explicit ScriptedMist(std::string orgID = org) : orgID_(std::move(orgID)) {}
    std::function<MistJSON()> answer = [] { return MistJSON(); };
    Gate gate;
    mutable std::vector<std::string> paths;

    const std::string& orgID() const override { return orgID_; }
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    MistJSON get(const MistRequest& request, std::stop_token stop) const override {
        paths.push_back(request.path);
        if (!const_cast<Gate&>(gate).pass(stop)) throw CancellationError();
        return answer();
    }

private:
    std::string orgID_;
};

// Answers the status command after its gate, and the reboot at once, as the test says; counts the
// status commands that were stopped while they waited.
class ScriptedSensor final : public SensorLink {
public:
    std::function<std::string()> status = [] { return std::string(); };
    std::function<std::string()> reboot = [] { return std::string(); };
    mutable Gate gate;
    mutable std::atomic<int> stopped{0};
    mutable std::atomic<int> statusRuns{0};

    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        if (std::holds_alternative<SensorCommand::Reboot>(command.value)) return reboot();
        ++statusRuns;
        if (!gate.pass(stop)) {
            ++stopped;
            throw CancellationError();
        }
        return status();
    }
    CaptureStream capture(Radio, const std::string&) const override { throw SensorError::notRecorded("capture"); }
};

// A folder of the test's own for a settings file, removed at the end.
struct Folder {
    Folder() {
        char pattern[] = "/tmp/veltrane-settings-view-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~Folder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    QString file() const { return QString::fromStdString((path / "Veltrane.conf").string()); }
    std::filesystem::path path;
};

inline MistJSON json(const std::string& text) {
    auto decoded = MistJSON::decode(text);
    EXPECT_TRUE(decoded) << text;
    return decoded.value_or(MistJSON());
}

struct SettingsWindow : ::testing::Test {
    std::shared_ptr<MemorySettingsBackend> backend = std::make_shared<MemorySettingsBackend>();
    AppSettings settings{backend, ArgumentDomain::parse({})};
    SubstituteKeychain keychain;
    std::shared_ptr<ScriptedMist> mist = std::make_shared<ScriptedMist>();
    // What the client seam does: the scripted client, or a failure to make one.
    std::function<std::shared_ptr<const MistClient>()> makeClient = [this] { return mist; };
    std::optional<TsharkCheck> tsharkResult = TsharkCheck{};
    std::shared_ptr<Gate> tsharkGate = std::make_shared<Gate>();
    std::vector<std::pair<QString, bool>> panels; // title, may create folders
    std::optional<QString> panelAnswer;
    std::vector<QUrl> opened;
    QString home = QStringLiteral("/home/ana");
    std::shared_ptr<ScriptedSensor> sensor = std::make_shared<ScriptedSensor>();
    std::vector<std::string> destinations; // of every link made
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000);
    std::optional<bool> localNetworkDenied = false;
    int localNetworkAsked = 0;
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    // The update's work on the released job: an outcome or a throw.
    std::function<SensorUpdate::Outcome(const std::function<void(SensorUpdate::Step)>&)> updateWork =
        [](const auto&) { return SensorUpdate::Outcome{}; };
    std::unique_ptr<SettingsView> view;

    SettingsView::Parts parts() {
        SettingsView::Parts p = SettingsView::Parts::application();
        p.keychain = KeychainMistTokenStore(keychain.service, false, keychain.keychainCalls());
        p.mistClient = [this](const AppSettings::MistSetup&) { return makeClient(); };
        p.tsharkCheck = [this, gate = tsharkGate] {
            gate->pass();
            return tsharkResult.value_or(TsharkCheck{});
        };
        p.chooseFolder = [this](QWidget*, const QString& title, bool create) {
            panels.emplace_back(title, create);
            return panelAnswer;
        };
        p.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            return true;
        };
        p.home = home;
        p.sensorLink = [this](const std::string& destination) -> std::shared_ptr<const SensorLink> {
            destinations.push_back(destination);
            return sensor;
        };
        p.clock = clock;
        p.localNetwork = [this](double) {
            ++localNetworkAsked;
            return localNetworkDenied;
        };
        p.makeUpdater = [this] {
            return std::make_shared<SensorUpdater>(
                port, [this](const std::shared_ptr<const SensorLink>&, const SensorSources&, const SensorClaim&,
                             const std::function<void(SensorUpdate::Step)>& progress,
                             std::stop_token) { return updateWork(progress); });
        };
        return p;
    }

    // Made and shown; waits for the two tasks of the showing unless told not to.
    void show(UpdateChecker* updates = nullptr, bool settle = true) {
        view = std::make_unique<SettingsView>(settings, updates, parts());
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        if (settle) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->tshark().has_value(); }, 10000));
        }
    }

    void TearDown() override {
        tsharkGate->open();
        mist->gate.open();
        sensor->gate.open();
        view.reset();
        port->drop();
        Reaper::shared().drain();
    }

    template <class T>
    T* find(const char* name) const {
        auto* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
};

} // namespace veltrane::settingstest
