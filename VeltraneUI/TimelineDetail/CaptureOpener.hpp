#pragma once

// Taking a recorded capture elsewhere: the Wireshark program at one frame of it, or the file
// manager showing the file. The detail column goes through the port, so that tests can record
// what it asked for; the system's form starts real programs.
//
// Threads: the main thread only.

#include "RevealFile.hpp"

#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace veltrane {

// No program to open the capture with.
class WiresharkMissing : public std::runtime_error {
public:
    WiresharkMissing();
};

// The first executable regular file named "wireshark" in the directories of PATH, as an absolute
// path; relative entries (the current directory among them) are passed over.
std::optional<std::filesystem::path> wiresharkApplicationURL();
// A new Wireshark on the file at the frame: "-r", the file's absolute path, "-g", the frame, as
// separate arguments, detached, in the environment children get. Throws WiresharkMissing without
// the program and the system's reason when it cannot start.
void openInWireshark(const std::filesystem::path& file, std::int64_t frame);


class CaptureOpener {
public:
    virtual ~CaptureOpener() = default;
    virtual std::optional<std::filesystem::path> wireshark() const = 0;
    virtual void openWireshark(const std::filesystem::path& file, std::int64_t frame) = 0;
    virtual void reveal(const std::filesystem::path& file) = 0;

    // The system's unless another was installed.
    static CaptureOpener& shared();
    // Installs an opener in place of the system's (none gives the system's back); the caller keeps
    // it alive while installed.
    static void install(CaptureOpener* opener);
};

class SystemCaptureOpener final : public CaptureOpener {
public:
    std::optional<std::filesystem::path> wireshark() const override { return wiresharkApplicationURL(); }
    void openWireshark(const std::filesystem::path& file, std::int64_t frame) override { openInWireshark(file, frame); }
    void reveal(const std::filesystem::path& file) override { revealFile(file, openFolderWithDesktop); }
};

class RecordingCaptureOpener final : public CaptureOpener {
public:
    struct Open {
        std::filesystem::path file;
        std::int64_t frame = 0;
    };
    std::optional<std::filesystem::path> program;
    std::vector<Open> opens;
    std::vector<std::filesystem::path> reveals;

    std::optional<std::filesystem::path> wireshark() const override { return program; }
    void openWireshark(const std::filesystem::path& file, std::int64_t frame) override {
        if (!program) throw WiresharkMissing();
        opens.push_back({file, frame});
    }
    void reveal(const std::filesystem::path& file) override { reveals.push_back(file); }
};

} // namespace veltrane
