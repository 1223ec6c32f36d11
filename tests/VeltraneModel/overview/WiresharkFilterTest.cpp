// The filter texts and the findings summary, byte for byte.

#include "overview/WiresharkFilter.hpp"

#include "overview/OverviewModel.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

namespace veltrane {
namespace {

// Pins the exact text that WiresharkFilter gives for a frame, for a time span with no, one or two
// addresses, and for the summary of an OverviewModel. The filter tests compare whole strings, so a
// changed blank, comma or decimal fails them. The summary tests fill a model by hand, with
// finding() supplying a title and a short text, and then change single fields to see which lines
// come and go. Both addresses are dereferenced straight from parse(), so their texts must stay
// parseable.
const MACAddress first = *MACAddress::parse("AA:BB:CC:00:11:22");
const MACAddress second = *MACAddress::parse("AA:BB:CC:00:11:23");

TEST(WiresharkFilter, Texts) {
    EXPECT_EQ(WiresharkFilter::frame(1234), "frame.number == 1234");
    // The start is cut down to the millisecond, 100.1234 to 100.123, while 160 is already whole
    // and only gains its three decimals.
    const std::string span = "frame.time_epoch >= 100.123 && frame.time_epoch <= 160.000";
    EXPECT_EQ(WiresharkFilter::expression({}, 100.1234, 160), span);
    EXPECT_EQ(WiresharkFilter::expression({first}, 100.1234, 160), span + " && wlan.addr == aa:bb:cc:00:11:22");
    EXPECT_EQ(WiresharkFilter::expression({first, second}, 100.1234, 160),
              span + " && wlan.addr in {aa:bb:cc:00:11:22, aa:bb:cc:00:11:23}");
    // Bounds are widened, never rounded inward past a frame within the span.
    EXPECT_EQ(WiresharkFilter::expression({}, 100.1236, 160.0004),
              "frame.time_epoch >= 100.123 && frame.time_epoch <= 160.001");
    // With times of today's size, rounding .9999 to the nearest millisecond would carry into the
    // next second, 1766000001.000, and lose the frame at the start.
    EXPECT_EQ(WiresharkFilter::expression({}, 1'766'000'000.9999, 1'766'000'060.5),
              "frame.time_epoch >= 1766000000.999 && frame.time_epoch <= 1766000060.500");
}

OverviewModel::Finding finding(std::string title, std::string shortText) {
    OverviewModel::Finding f;
    f.title = std::move(title);
    f.shortText = std::move(shortText);
    return f;
}

TEST(WiresharkFilter, VerdictLines) {
    struct Case {
        bool nothingYet, finished, untested, findings;
        std::string line;
    };
    // The prefix "So far: " depends on finished alone. While unfinished, untested picks the "Too
    // little data" text; once finished, the second row shows it no longer matters. A finding
    // changes "Nothing abnormal" into "No finding", because the list below the line is then not
    // empty.
    const std::vector<Case> cases{
        {true, true, false, true, "No finding."},
        {true, true, true, false, "Nothing abnormal found."},
        {true, false, true, false, "So far: Too little data yet."},
        {true, false, false, true, "So far: No finding yet."},
        {true, false, false, false, "So far: Nothing abnormal yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        OverviewModel model;
        model.verdict.nothingYet = c.nothingYet;
        model.verdict.finished = c.finished;
        model.verdict.untested = c.untested;
        model.verdict.reason = "A reason nobody reads";
        if (c.findings) model.verdict.findings.push_back(finding("T", ""));
        model.next.line = "Ready to stop.";
        const std::string findings = c.findings ? "\nFindings:\n1. T" : "";
        // No reason line while nothing is found yet.
        EXPECT_EQ(WiresharkFilter::summary(model), c.line + findings + "\nReady to stop.");
    }
}

TEST(WiresharkFilter, AModelWithoutExtrasGivesTwoLines) {
    OverviewModel model;
    model.verdict.headline = "Trouble on the AP";
    // The second line is the empty next.line, so the text still ends in a line feed. Without a
    // lead, the headline stands with no colon before it.
    EXPECT_EQ(WiresharkFilter::summary(model), "Trouble on the AP.\n");
}

TEST(WiresharkFilter, FindingLinesAndTheReasonFromTheLeadingFinding) {
    OverviewModel model;
    model.client = "02:cc:00:00:00:10";
    model.verdict.lead = "Most likely";
    model.verdict.headline = "the AP";
    model.verdict.outcome = Outcome::apSide;
    model.verdict.window = "10:00:00–10:05:00";
    auto tagged = finding("title", "X");
    tagged.when = "when";
    tagged.zone = PathZone::ap;
    tagged.note = true;
    auto plain = finding("Plain", "");
    auto leading = finding("Leading", "The AP drops frames");
    // The same outcome as the verdict's makes this the leading finding, so its short text also
    // serves as the reason line although it is third in the list.
    leading.outcome = Outcome::apSide;
    auto elsewhere = finding("Elsewhere", "Noise");
    elsewhere.zone = PathZone::air;
    elsewhere.against = "the air";
    elsewhere.unconfirmed = true;
    model.verdict.findings = {tagged, plain, leading, elsewhere};
    model.next.line = "Not ready: walk around.";
    const std::string expected = "Client 02:cc:00:00:00:10\n"
                                 "Most likely: the AP.\n"
                                 "The AP drops frames\n"
                                 "Judged over 10:00:00–10:05:00.\n"
                                 "Findings:\n"
                                 "1. title, when (AP, note): X\n"
                                 "2. Plain\n"
                                 "3. Leading: The AP drops frames\n"
                                 "4. Elsewhere (RF environment, points to the air, unconfirmed): Noise\n"
                                 "Not ready: walk around.";
    EXPECT_EQ(WiresharkFilter::summary(model), expected);

    // A reason of the verdict's own comes first; an empty one leaves the line out.
    model.verdict.reason = "Its reason";
    EXPECT_NE(WiresharkFilter::summary(model).find("the AP.\nIts reason\nJudged"), std::string::npos);
    model.verdict.reason.reset();
    // Index 2 is the leading finding. With the verdict's reason reset as well, neither source of a
    // reason is left.
    model.verdict.findings[2].shortText.clear();
    EXPECT_NE(WiresharkFilter::summary(model).find("the AP.\nJudged"), std::string::npos);
}

// The user's locale must not reach the numbers of a filter.
TEST(WiresharkFilter, IgnoresTheGlobalLocale) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    if (!german) GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
    // The C++ locale is set along with the C one, so that number formatting through either would
    // write a decimal comma.
    std::locale::global(std::locale("de_DE.UTF-8"));
    const auto text = WiresharkFilter::expression({first}, 100.1234, 160);
    // Both locales are put back before the comparison, so that later tests in this process run
    // with the classic one whatever the result.
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, "frame.time_epoch >= 100.123 && frame.time_epoch <= 160.000 && wlan.addr == aa:bb:cc:00:11:22");
}

} // namespace
} // namespace veltrane
