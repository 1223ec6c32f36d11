#pragma once

// A recording file in memory, whose writes, cuts and syncs a test can make fail or take time.

#include "host/Clock.hpp"
#include "recording/RecordingFile.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace veltrane::testing {

struct FakeFileState {
    std::mutex mutex;
    std::string bytes;
    int writes = 0;
    int syncs = 0;
    bool failWrites = false;
    bool failTruncates = false;
    bool failSyncs = false; // as a disk that lost the written pages: "Input/output error"
    // Bytes a failing write still puts into the file, as a full disk does.
    std::size_t partialOnFailure = 0;
    std::function<void()> onSync; // runs inside each sync
};

class FakeRecordingFile final : public RecordingFile {
public:
    explicit FakeRecordingFile(std::shared_ptr<FakeFileState> state) : state_(std::move(state)) {}
    void write(std::span<const std::string_view> parts) override {
        std::lock_guard lock(state_->mutex);
        ++state_->writes;
        if (state_->failWrites) {
            std::string all;
            for (const auto part : parts) all += part;
            state_->bytes += all.substr(0, state_->partialOnFailure);
            throw std::runtime_error("No space left on device");
        }
        for (const auto part : parts) state_->bytes += part;
    }
    using RecordingFile::write;
    void truncate(std::uint64_t offset) override {
        std::lock_guard lock(state_->mutex);
        if (state_->failTruncates) throw std::runtime_error("Input/output error");
        state_->bytes.resize(offset);
    }
    void sync(bool) override {
        std::function<void()> hook;
        bool fails = false;
        {
            std::lock_guard lock(state_->mutex);
            ++state_->syncs;
            hook = state_->onSync;
            fails = state_->failSyncs;
        }
        if (hook) hook();
        if (fails) throw std::runtime_error("Input/output error");
    }
    void close() override {}

private:
    std::shared_ptr<FakeFileState> state_;
};

} // namespace veltrane::testing
