#include "live/runner/BoundedLink.hpp"

#include "host/Clock.hpp"
#include "host/Error.hpp"
#include "host/Log.hpp"
#include "host/Notation.hpp"
#include "host/Reaper.hpp"
#include "live/runner/LiveSessionStopped.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

namespace veltrane {

namespace {

// The first of the competitors to offer decides; later offers are dropped.
struct Race {
    enum class Winner { operation, other };

    std::mutex mutex;
    std::condition_variable_any decided;
    std::optional<Winner> winner;
    std::string output;
    std::exception_ptr failure;

    bool offer(Winner from, std::string answer, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex);
            if (winner) return false;
            winner = from;
            output = std::move(answer);
            failure = std::move(error);
        }
        decided.notify_all();
        return true;
    }
};

} // namespace

BoundedLink::BoundedLink(std::shared_ptr<const SensorLink> base, Bound bound, std::shared_ptr<RunControl> control)
    : base(std::move(base)), bound(std::move(bound)), control(std::move(control)) {}

std::string BoundedLink::run(const SensorCommand& command, std::stop_token stop) const {
    return bounded(
        command, [base = base, command](std::stop_token own) { return base->run(command, own); }, stop);
}

std::string BoundedLink::run(const SensorCommand& command, std::string input, std::stop_token stop) const {
    return bounded(
        command,
        [base = base, command, input = std::move(input)](std::stop_token own) mutable {
            return base->run(command, std::move(input), own);
        },
        stop);
}

std::string BoundedLink::bounded(const SensorCommand& command, std::function<std::string(std::stop_token)> operation,
                                 std::stop_token stop) const {
    if (stop.stop_requested()) throw CancellationError();
    const double seconds = bound(command);
    auto race = std::make_shared<Race>();

    RunControl::StopWaiter waiter;
    if (!std::holds_alternative<SensorCommand::Release>(command.value)) {
        waiter = control->onStop([race] {
            race->offer(Race::Winner::other, {}, std::make_exception_ptr(LiveSession::Stopped()));
        });
        // A command asked for after the stop is not even started.
        std::lock_guard lock(race->mutex);
        if (race->winner) std::rethrow_exception(race->failure);
    }

    std::jthread task([race, operation = std::move(operation)](std::stop_token own) {
        try {
            auto answer = operation(own);
            race->offer(Race::Winner::operation, std::move(answer), nullptr);
        } catch (...) {
            race->offer(Race::Winner::operation, {}, std::current_exception());
        }
    });

    // Beyond a century a bound is as good as endless; the cap keeps the deadline in the clock's range
    // (and a bound that is no number gives up at once).
    constexpr double longest = 100.0 * 365 * 86400;
    const double wait = seconds > 0 ? std::min(seconds, longest) : 0.0;
    const auto deadline = BootClock::now() + std::chrono::duration_cast<BootClock::duration>(
                                                 std::chrono::duration<double>(wait));
    // The wait runs on the monotonic clock, which stands still while the computer sleeps; waking at
    // least this often and reading BootClock again makes a sleep count towards the bound.
    constexpr auto slice = std::chrono::milliseconds(250);
    bool timedOut = false;
    {
        std::unique_lock lock(race->mutex);
        while (!race->winner && !stop.stop_requested()) {
            const auto left = deadline - BootClock::now();
            if (left <= BootClock::duration::zero()) {
                timedOut = true;
                break;
            }
            const auto step = std::min<std::chrono::steady_clock::duration>(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(left), slice);
            race->decided.wait_until(lock, stop, std::chrono::steady_clock::now() + step,
                                     [&] { return race->winner.has_value(); });
        }
    }
    if (timedOut) {
        const auto line = shellLine(command);
        if (race->offer(Race::Winner::other, {}, std::make_exception_ptr(SensorError::noAnswer(line, seconds))))
            Log::sensor().error("'{}': no answer within {} s, given up", line, Notation::truncated(seconds));
    } else {
        race->offer(Race::Winner::other, {}, std::make_exception_ptr(CancellationError()));
    }
    waiter = {};

    // Only the competitors offer, and each offers once; past this point nothing changes the race.
    if (race->winner == Race::Winner::operation) {
        task.join(); // it has answered and ends now
        if (race->failure) std::rethrow_exception(race->failure);
        return std::move(race->output);
    }
    Reaper::shared().adopt(std::move(task));
    std::rethrow_exception(race->failure);
}

CaptureStream BoundedLink::capture(Radio radio, const std::string& filter) const { return base->capture(radio, filter); }

Channel<std::string> BoundedLink::lines(const SensorCommand& command) const { return base->lines(command); }

std::optional<Channel<std::string>> BoundedLink::claim(const SensorClaim& claim) const { return base->claim(claim); }

std::shared_ptr<const SensorLink> BoundedLink::forSession(const std::string& session) const {
    return std::make_shared<BoundedLink>(base->forSession(session), bound, control);
}

SensorDownload BoundedLink::fetch(const SensorCommand& command, const std::filesystem::path& file,
                                  std::stop_token stop, std::uint64_t largest) const {
    return base->fetch(command, file, stop, largest);
}

} // namespace veltrane
