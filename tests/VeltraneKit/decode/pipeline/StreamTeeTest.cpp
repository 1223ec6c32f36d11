#include "decode/pipeline/StreamTee.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

using namespace veltrane;
using namespace std::chrono_literals;

namespace {

struct Received {
    std::vector<std::string> chunks;
    std::string failure; // what() of the error that ended the branch, empty for a normal end
};

Received drain(const Channel<std::string>& branch) {
    Received received;
    try {
        while (auto chunk = branch.receive()) received.chunks.push_back(*chunk);
    } catch (const std::exception& error) {
        received.failure = error.what();
    }
    return received;
}

// Resolves when the channel ends, for bounded waits on a producer learning of it.
std::shared_future<void> terminationOf(const Channel<std::string>::Sender& sender) {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    sender.onTermination([done] { done->set_value(); });
    return future;
}

} // namespace

TEST(StreamTee, BothBranchesCarryEveryChunkThenTheEndOrTheFailure) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const auto& c : {Case{"normal end", false}, Case{"failure", true}}) {
        SCOPED_TRACE(c.name);
        Channel<std::string> input;
        auto feed = input.sender();
        auto branches = teeStream(std::move(input));
        for (const char* chunk : {"\xd4\xc3\xb2\xa1", "ab", "", "cdef"}) feed.send(chunk);
        if (c.fails)
            feed.finish(std::make_exception_ptr(std::runtime_error("capture read failed")));
        else
            feed.finish();
        const std::vector<std::string> expected{"\xd4\xc3\xb2\xa1", "ab", "", "cdef"};
        const std::string failure = c.fails ? "capture read failed" : "";
        // The second branch is read first: neither waits for the other.
        const auto second = drain(branches.second);
        const auto first = drain(branches.first);
        EXPECT_EQ(second.chunks, expected);
        EXPECT_EQ(first.chunks, expected);
        EXPECT_EQ(second.failure, failure);
        EXPECT_EQ(first.failure, failure);
    }
}

TEST(StreamTee, OneBranchGoneTheOtherIsStillFedAndTheInputReleasedOnlyWhenBothAreGone) {
    Channel<std::string> input;
    auto feed = input.sender();
    const auto inputReleased = terminationOf(feed);
    auto branches = teeStream(std::move(input));

    feed.send("one");
    EXPECT_EQ(branches.second.receive(), "one");
    branches.first.cancel();
    for (const char* chunk : {"two", "three"}) EXPECT_TRUE(feed.send(chunk));
    EXPECT_EQ(branches.second.receive(), "two");
    EXPECT_EQ(branches.second.receive(), "three");
    EXPECT_FALSE(feed.isTerminated()) << "the pump stopped while the second branch was still read";

    // Dropping the last handle of the second branch ends it: the pump is cancelled and lets go of
    // the input, whose producer learns of it.
    branches.second = Channel<std::string>();
    ASSERT_EQ(inputReleased.wait_for(5s), std::future_status::ready) << "the pump kept the input";
    EXPECT_FALSE(feed.send("four"));
}

TEST(Countdown, RunsItsActionOnceOnTheTickThatReachesZero) {
    int runs = 0;
    Countdown countdown(2, [&runs] { ++runs; });
    countdown.tick();
    EXPECT_EQ(runs, 0);
    countdown.tick();
    EXPECT_EQ(runs, 1);
    countdown.tick();
    EXPECT_EQ(runs, 1);
}
