#pragma once

// A settings window on the settings' memory backend, offscreen, with every part it reaches
// scripted: a secret store in memory, a Mist client of scripted answers, a tshark check that can be
// held, a folder panel that answers what the test says, and a recording URL opener.

#include "SettingsView.hpp"

#include "SubstituteKeychain.hpp"

#include "host/Error.hpp"
#include "host/Reaper.hpp"
#include "mist/MistClient.hpp"
#include "mist/MistError.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace veltrane::settingstest {

inline constexpr const char* org = "6f4bf402-45f9-11e6-a5a6-0242ac110002";

// A gate a worker waits at until the test opens it (or its stop is asked).
class Gate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    // False when stopped first.
    bool pass(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        const bool passed = changed_.wait(lock, stop, [&] { return open_; });
        --waiting_;
        return passed;
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = true;
    int waiting_ = 0;
};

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
    std::unique_ptr<SettingsView> view;

    SettingsView::Parts parts() {
        SettingsView::Parts p = SettingsView::Parts::application();
        p.keychain = KeychainMistTokenStore(keychain.service, false, keychain.keychainCalls());
        p.mistClient = [this](const AppSettings&) { return makeClient(); };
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
        view.reset();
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
