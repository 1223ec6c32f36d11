/*
 * Builds the errors of sensor commands and gives a link its default behaviour. Unless a form
 * overrides them, commands with input and downloads are refused as not recorded, a claim yields
 * nothing, and a session gets the same link. The default line stream runs the command to its end
 * in a background task and only then hands out the lines.
 */
#include "sensor/SensorLink.hpp"

#include "decode/pipeline/TiedTask.hpp"
#include "host/Notation.hpp"

#include <fmt/format.h>


namespace veltrane {

SensorError::SensorError(Kind kind, std::string command, std::int32_t status, std::string output, double seconds,
                         std::string sentence)
    : Error(std::move(sentence)), kind_(kind), command_(std::move(command)), status_(status),
      output_(std::move(output)), seconds_(seconds) {}

SensorError SensorError::commandFailed(std::string command, std::int32_t status, std::string output) {
    // The sentence is formatted before the next line moves command and output away; the other
    // factories keep the same order.
    auto sentence = fmt::format("'{}' failed with exit status {}: {}", command, status, output);
    return SensorError(Kind::commandFailed, std::move(command), status, std::move(output), 0, std::move(sentence));
}

SensorError SensorError::notRecorded(std::string command) {
    auto sentence = fmt::format("'{}' is not in the recording", command);
    return SensorError(Kind::notRecorded, std::move(command), 0, {}, 0, std::move(sentence));
}

SensorError SensorError::noAnswer(std::string command, double seconds) {
    auto sentence = fmt::format("'{}' gave no answer within {} s", command, Notation::truncated(seconds));
    return SensorError(Kind::noAnswer, std::move(command), 0, {}, seconds, std::move(sentence));
}

SensorError SensorError::tooMuchOutput(std::string command, std::string bound) {
    auto sentence = fmt::format("'{}' was stopped: it sent {}", command, bound);
    return SensorError(Kind::tooMuchOutput, std::move(command), 0, std::move(bound), 0, std::move(sentence));
}

std::string SensorLink::run(const SensorCommand& command, std::string, std::stop_token) const {
    throw SensorError::notRecorded(shellLine(command));
}

SensorDownload SensorLink::fetch(const SensorCommand& command, const std::filesystem::path&, std::stop_token,
                                 std::uint64_t) const {
    throw SensorError::notRecorded(shellLine(command));
}

std::optional<Channel<std::string>> SensorLink::claim(const SensorClaim&) const { return std::nullopt; }

// Needs a link owned by a std::shared_ptr; otherwise shared_from_this throws std::bad_weak_ptr.
std::shared_ptr<const SensorLink> SensorLink::forSession(const std::string&) const { return shared_from_this(); }

Channel<std::string> SensorLink::lines(const SensorCommand& command) const {
    Channel<std::string> channel;
    // The task holds its own pointer to the link and a copy of the command, so both outlive this
    // call.
    pipeline::startTiedTask(channel, [self = shared_from_this(), command, sender = channel.sender()](std::stop_token stop) {
        std::string output;
        try {
            output = self->run(command, stop);
        } catch (...) {
            // Whatever run throws reaches the reader as the end of the stream, since nobody waits
            // for this task's result.
            sender.finish(std::current_exception());
            return;
        }
        std::size_t at = 0;
        while (at < output.size()) {
            auto end = output.find('\n', at);
            if (end == std::string::npos) end = output.size();
            // Empty lines are skipped: "a\n\nb" sends "a" and "b". A refused send ends the task
            // without finishing the channel.
            if (end > at && !sender.send(output.substr(at, end - at))) return;
            at = end + 1;
        }
        sender.finish();
    });
    return channel;
}

} // namespace veltrane
