#pragma once

// Recording folders as the store writes them, a scripted dialog port and the list's clock.

#include "LibraryFixtures.hpp"
#include "RecordingMenu.hpp"
#include "recording/SessionDirectory.hpp"

#include <QString>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace veltrane::testing {

namespace fs = std::filesystem;

// A folder of recordings removed with everything in it at the end.
struct RecordingsFolder {
    fs::path path;
    RecordingsFolder() {
        static std::atomic<int> counter{0};
        path = fs::temp_directory_path() /
               ("veltrane-start-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        fs::create_directories(path);
    }
    ~RecordingsFolder() { fs::remove_all(path); }
    RecordingsFolder(const RecordingsFolder&) = delete;
    RecordingsFolder& operator=(const RecordingsFolder&) = delete;

    // A recording folder with capture files and session.json written by the store.
    fs::path recording(const std::string& name, const SessionMetadata& metadata) const {
        const auto folder = path / name;
        fs::create_directories(folder);
        for (const char* file : {"capA.pcap", "capA.status", "capB.pcap", "capB.status"}) std::ofstream(folder / file) << "";
        SessionDirectory(folder).writeMetadata(metadata);
        return folder;
    }
    static std::string bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

struct ScriptedDialogs final : RecordingDialogs {
    std::optional<QString> answer; // none: the user cancels
    std::vector<QString> asked;    // what the field opened with
    std::vector<bool> inUse;       // whether the dialog said the recording is in use
    std::vector<QString> failures;
    std::optional<QString> askLabel(QWidget*, const QString& current, bool held) override {
        asked.push_back(current);
        inUse.push_back(held);
        return answer;
    }
    void showFailure(QWidget*, const QString& message) override { failures.push_back(message); }
};

} // namespace veltrane::testing
