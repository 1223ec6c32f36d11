#pragma once

// A sensor for the fetch's tests: it answers the record list with a given listing and each record
// fetch with the bytes given for that file (one answer an attempt, the last one repeating), and
// keeps every command it was sent and every local file it wrote. The listing and the removal may
// hang until their stop instead.

#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "kit/HangGuard.hpp"
#include "kit/TestKit.hpp"
#include "sensor/SensorLink.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace veltrane::fetchtest {

namespace tk = veltrane::testkit;

inline std::string sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string text;
    for (unsigned int k = 0; k < length; ++k) text += fmt::format("{:02x}", digest[k]);
    return text;
}

class FakeSensor final : public SensorLink {
public:
    // What one download of a file does: write these bytes, fail, or hang until its stop.
    struct Answer {
        std::string bytes;
        bool fails = false;
        bool hangs = false;
    };

    std::string listing;
    bool listFails = false;
    bool listHangs = false;
    bool removeHangs = false;
    // Called with each file's name as its download begins.
    std::function<void(const std::string&)> onFetch;

    void answer(const std::string& name, std::vector<Answer> answers) {
        answers_[name] = {answers.begin(), answers.end()};
    }

    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        note(command);
        if (std::holds_alternative<SensorCommand::RecordList>(command.value)) {
            if (listHangs) hang(stop);
            if (listFails) throw SensorError::commandFailed(shellLine(command), 1, "record: busy\nsecond line");
            return listing;
        }
        if (removeHangs && std::holds_alternative<SensorCommand::RecordRemove>(command.value)) hang(stop);
        return "";
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
    // Like the ssh link, ends a download that would pass `largest` and writes nothing of it.
    SensorDownload fetch(const SensorCommand& command, const std::filesystem::path& file, std::stop_token stop,
                         std::uint64_t largest) const override {
        note(command);
        const auto& name = std::get<SensorCommand::RecordFetch>(command.value).fileName;
        if (onFetch) onFetch(name);
        Answer answer;
        {
            std::lock_guard lock(mutex_);
            auto& queue = answers_[name];
            if (queue.empty()) throw SensorError::commandFailed(shellLine(command), 2, "no such file");
            answer = queue.front();
            if (queue.size() > 1) queue.pop_front();
            written_.push_back(file);
        }
        if (answer.hangs) hang(stop);
        if (answer.fails) throw SensorError::commandFailed(shellLine(command), 1, "connection reset");
        if (answer.bytes.size() > largest)
            throw SensorError::tooMuchOutput(shellLine(command), fmt::format("more than the {} bytes listed", largest));
        std::ofstream(file, std::ios::binary) << answer.bytes;
        return {static_cast<std::int64_t>(answer.bytes.size()), sha256(answer.bytes)};
    }

    std::vector<SensorCommand> commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::vector<std::string> fetched() const {
        std::vector<std::string> names;
        for (const auto& command : commands())
            if (const auto* fetch = std::get_if<SensorCommand::RecordFetch>(&command.value)) names.push_back(fetch->fileName);
        return names;
    }
    std::vector<SensorCommand::RecordRemove> removes() const {
        std::vector<SensorCommand::RecordRemove> found;
        for (const auto& command : commands())
            if (const auto* remove = std::get_if<SensorCommand::RecordRemove>(&command.value)) found.push_back(*remove);
        return found;
    }
    std::vector<std::filesystem::path> written() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    [[noreturn]] static void hang(std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, stop, [] { return false; });
        throw CancellationError();
    }
    void note(const SensorCommand& command) const {
        std::lock_guard lock(mutex_);
        commands_.push_back(command);
    }

    mutable std::mutex mutex_;
    mutable std::map<std::string, std::deque<Answer>> answers_;
    mutable std::vector<SensorCommand> commands_;
    mutable std::vector<std::filesystem::path> written_;
};

// Runs `work` on a thread of its own; each time it sleeps on `clock`, notes the pause and calls
// `atPause` (by default: lets the time reach the sleeper's deadline). A fetch that never returns
// (a download or a command that its stop does not reach) fails the test in seconds.
template <class Work>
auto driven(ManualClock& clock, std::vector<double>& pauses, Work work, std::function<void()> atPause = {}) {
    const testkit::HangGuard guard("the fetch");
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        const auto deadline = clock.earliestDeadline();
        if (!deadline) {
            std::this_thread::yield();
            continue;
        }
        pauses.push_back(*deadline - clock.now());
        if (atPause)
            atPause();
        else
            clock.set(*deadline);
        // Until that sleeper has left: the next pause, if any, has a later deadline.
        while (clock.earliestDeadline() == deadline) std::this_thread::yield();
    }
    return result.get();
}

} // namespace veltrane::fetchtest
