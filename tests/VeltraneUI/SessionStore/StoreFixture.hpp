#pragma once

// A store on the held port whose recordings open into engines over a recording told in the test:
// half a minute of the client on AP1, so that nothing runs tshark.

#include "SessionStore.hpp"

#include "LossyStory.hpp"
#include "host/Log.hpp"
#include "host/Reaper.hpp"
#include "overview/OverviewModel.hpp"
#include "recording/SessionDirectory.hpp"
#include "snapshot/build/SessionJudgement.hpp"
#include "session/replay/ReplayRecording.hpp"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace veltrane::testing {

namespace fs = std::filesystem;

inline std::shared_ptr<const ReplayRecording> storeRecording() {
    static const auto recording = [] {
        std::vector<std::pair<Frame, Radio>> tape;
        SessionTraffic s;
        s.tape = &tape;
        tellLossy(s, 2, 30);
        std::vector<RadioFrame> frames;
        for (auto& [frame, radio] : tape) frames.push_back({radio, std::move(frame)});
        return ReplayRecording::init(std::move(frames), {}, {}, {}, {}, {});
    }();
    return recording;
}

// A folder of the test's own, removed at the end.
struct Folder {
    fs::path path;
    explicit Folder(const std::string& name) {
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("veltrane-store-" + std::to_string(::getpid()) + "-" + std::to_string(counter++)) / name;
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path.parent_path()); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // A capture file is all a recording folder needs here: the engines are made by the test.
    void recording(std::optional<SessionMetadata> metadata) const {
        std::ofstream(path / "capA.pcap") << "";
        if (metadata) SessionDirectory(path).writeMetadata(*metadata);
    }
    std::string bytes(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

struct StoreFixture {
    std::shared_ptr<HeldStorePort> port = std::make_shared<HeldStorePort>();
    std::vector<fs::path> opened; // the folders the engine was asked to open
    bool writesOutcome = true;
    // An executable, so that failures keep their own text.
    std::optional<std::string> tsharkPath = "/bin/true";
    std::unique_ptr<SessionStore> store;
    std::vector<std::weak_ptr<ReplayEngine>> engines;
    // A folder without session.json is replayed with the story's metadata.
    bool inventsMetadata = true;

    // Engines outlive their store while requests are queued: the test ends when every engine has
    // finished and its worker is joined.
    ~StoreFixture() {
        store.reset();
        const bool idle = QTest::qWaitFor([&] {
            return std::all_of(engines.begin(), engines.end(), [](auto& engine) { return engine.expired(); });
        }, 60000);
        EXPECT_TRUE(idle) << "an engine still works after its store";
        Reaper::shared().drain();
    }
    StoreFixture(const StoreFixture&) = delete;
    StoreFixture& operator=(const StoreFixture&) = delete;

    explicit StoreFixture(bool writes = true, std::optional<std::string> tshark = "/bin/true",
                          const std::function<void(SessionStore::Parameters&)>& adjust = {})
        : writesOutcome(writes), tsharkPath(std::move(tshark)) {
        SessionStore::Parameters p;
        p.tsharkPath = tsharkPath;
        p.writesOutcome = writesOutcome;
        p.tsharkCheck = [](std::optional<std::string> path) {
            TsharkCheck check;
            check.path = path;
            check.versionLine = "TShark (Wireshark) 4.6.9";
            return check;
        };
        p.port = port;
        p.engineOpen = [this](const fs::path& folder, const std::string&, bool, const HintConfiguration& configuration,
                              std::stop_token) {
            opened.push_back(folder);
            auto metadata = SessionDirectory(folder).readMetadata();
            if (!metadata && inventsMetadata) metadata = storyMetadata();
            auto engine = ReplayEngine::make(storeRecording(), metadata, configuration, std::nullopt);
            engines.push_back(engine);
            auto snapshot = engine->toEnd().get();
            return ReplayEngine::Opened{engine, std::move(snapshot)};
        };
        if (adjust) adjust(p);
        store = std::make_unique<SessionStore>(std::move(p));
    }

    // Runs the held jobs and the posted steps until `done` holds (false after 20 s without).
    template <class Done>
    bool releaseUntil(Done done) {
        return QTest::qWaitFor([&] {
            port->releaseAll();
            return done();
        }, 20000);
    }

    // Opens `folder` and lets every job run until the store is replayed.
    bool openReady(const fs::path& folder) {
        store->open(folder);
        return releaseUntil([&] { return store->state() == SessionStore::State::ready(); });
    }
};

// The store's log lines written after `since`.
inline std::vector<LogEntry> storeLines(std::uint64_t since) {
    std::vector<LogEntry> lines;
    for (auto& entry : LogStore::shared().entriesSince(since))
        if (entry.category == "store") lines.push_back(entry);
    return lines;
}

// Whether the store shows a snapshot with the Overview model a fresh build makes of it and the live
// state shown: the views then build none of their own.
inline ::testing::AssertionResult handsTheShownModel(const SessionStore& store) {
    if (!store.snapshot()) return ::testing::AssertionFailure() << "nothing is shown";
    if (!store.overview()) return ::testing::AssertionFailure() << "the snapshot came without its model";
    const auto& live = store.live();
    if (!(*store.overview() == OverviewModel::build(*store.snapshot(), live ? &*live : nullptr)))
        return ::testing::AssertionFailure() << "the model is not the one of the snapshot and live state shown";
    return ::testing::AssertionSuccess();
}

inline std::uint64_t lastLogID() {
    auto all = LogStore::shared().entriesSince(0);
    return all.empty() ? 0 : all.back().id;
}

} // namespace veltrane::testing
