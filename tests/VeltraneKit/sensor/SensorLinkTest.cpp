/*
 * Checks the sentences of sensor errors and the behaviour the link base class supplies when a
 * subclass implements just run and capture. A scripted link returns a fixed output or throws, and
 * the base builds its line stream on top of that run. Operations without a default implementation
 * report that they are not recorded.
 */
#include "sensor/SensorLink.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace veltrane {
namespace {

TEST(SensorErrorTest, Sentences) {
    struct Case {
        SensorError error;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The seconds are cut toward zero for the text: 15.9 reads 15, and -0.4 reads 0 without a
    // minus sign. 1e20 is beyond a 64-bit integer and infinity has no integer value, so neither
    // may pass through an integer conversion.
    const Case cases[] = {
        {SensorError::commandFailed("veltrane-radio holder", 3, "claim held=1 session=s"),
         "'veltrane-radio holder' failed with exit status 3: claim held=1 session=s"},
        {SensorError::commandFailed("x", -1, ""), "'x' failed with exit status -1: "},
        {SensorError::notRecorded("date +%s.%N"), "'date +%s.%N' is not in the recording"},
        {SensorError::noAnswer("veltrane-radio status", 15.9), "'veltrane-radio status' gave no answer within 15 s"},
        {SensorError::noAnswer("c", 0.4), "'c' gave no answer within 0 s"},
        {SensorError::noAnswer("c", -0.4), "'c' gave no answer within 0 s"},
        {SensorError::noAnswer("c", 1e20), "'c' gave no answer within 100000000000000000000 s"},
        {SensorError::noAnswer("c", inf), "'c' gave no answer within inf s"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
    EXPECT_EQ(SensorError::notRecorded("a"), SensorError::notRecorded("a"));
    EXPECT_FALSE(SensorError::notRecorded("a") == SensorError::notRecorded("b"));
    EXPECT_FALSE(SensorError::commandFailed("a", 1, "") == SensorError::commandFailed("a", 2, ""));
    // The error keeps the fraction; only the sentence drops it.
    EXPECT_EQ(SensorError::noAnswer("a", 2.5).seconds(), 2.5);
}

// A link with nothing but run and capture, to show what the base gives the rest.
class ScriptedLink final : public SensorLink {
public:
    // nullopt makes run throw, while an empty string is a successful command that printed nothing.
    explicit ScriptedLink(std::optional<std::string> output) : output_(std::move(output)) {}
    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token) const override {
        if (!output_) throw SensorError::commandFailed(shellLine(command), 1, "no");
        return *output_;
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }

private:
    std::optional<std::string> output_;
};

// Reads until receive() returns nullopt. A failure in the stream is thrown on to the caller.
std::vector<std::string> drain(Channel<std::string> lines) {
    std::vector<std::string> all;
    while (auto line = lines.receive()) all.push_back(*line);
    return all;
}

TEST(SensorLinkTest, DefaultsOfTheBase) {
    const auto link = std::make_shared<ScriptedLink>("first\n\nsecond\nthird");
    // The blank line is dropped, and the last line counts although no newline ends it.
    EXPECT_EQ(drain(link->lines(SensorCommand::Holder{})), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(drain(std::make_shared<ScriptedLink>("")->lines(SensorCommand::Holder{})), std::vector<std::string>{});

    const SensorCommand survey = SensorCommand::Survey{{5180}, 1};
    try {
        // This overload comes from the base. The using declaration in ScriptedLink keeps it
        // visible, since the override of run would otherwise hide it.
        link->run(survey, std::string("input"));
        // Without this a call that returns normally would pass the test unnoticed.
        FAIL() << "run with input is not recorded";
    } catch (const SensorError& error) {
        EXPECT_EQ(error, SensorError::notRecorded("sudo veltrane-radio survey 5180 --rounds 1"));
    }
    try {
        link->fetch(SensorCommand::RecordFetch{"s", "capA-1.pcap"}, "/nonexistent/file");
        FAIL() << "fetch is not recorded";
    } catch (const SensorError& error) {
        EXPECT_EQ(error, SensorError::notRecorded("veltrane-radio record fetch 's' 'capA-1.pcap'"));
    }
    EXPECT_EQ(link->claim({"s", "h", false}), std::nullopt);
    // Compares addresses: the default hands back the same link, not a copy.
    EXPECT_EQ(link->forSession("other").get(), link.get());
}

TEST(SensorLinkTest, LinesEndWithTheFailureOfRun) {
    // The temporary link pointer is gone after this statement, so the stream must not rely on the
    // caller to keep the link alive.
    auto lines = std::make_shared<ScriptedLink>(std::nullopt)->lines(SensorCommand::Holder{});
    try {
        lines.receive();
        FAIL() << "the stream ends with the command's failure";
    } catch (const SensorError& error) {
        EXPECT_EQ(error, SensorError::commandFailed("veltrane-radio holder", 1, "no"));
    }
    // The failure is delivered once; after it the stream is simply at its end.
    EXPECT_EQ(lines.receive(), std::nullopt);
}

} // namespace
} // namespace veltrane
