#include "capturefiles/report/ReportDocument.hpp"

#include "recording/SessionMetadata.hpp"

#include "../../session/SessionStory.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace veltrane {
namespace {

using namespace testing;
namespace fs = std::filesystem;

const char* const renderer = "/usr/bin/cmark-gfm";

// What a viewer shows: the report through the GitHub-flavoured renderer, tables and the linking of
// bare addresses on, raw HTML let through.
std::string rendered(const std::string& markdown) {
    const auto file = fs::temp_directory_path() / ("veltrane-render-" + std::to_string(::getpid()) + ".md");
    std::ofstream(file, std::ios::binary) << markdown;
    const std::string command = std::string(renderer) + " -e table -e autolink --unsafe '" + file.string() + "'";
    std::string html;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) html.append(buffer, n);
        ::pclose(pipe);
    }
    fs::remove(file);
    return html;
}

// The cells of a table line: its "|" that no backslash escapes, less one.
std::size_t cellCount(const std::string& line) {
    std::size_t bars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\') {
            ++i;
            continue;
        }
        if (line[i] == '|') ++bars;
    }
    return bars - 1;
}

TEST(ReportRender, NoOutsideTextBecomesMarkup) {
    if (!fs::exists(renderer)) GTEST_SKIP() << "cmark-gfm is not installed";

    const std::string image = "<img src=x onerror=alert(1)>";
    const std::string link = "[here](javascript:alert(2))";
    SessionStory story;
    Elements hostile = networkElements();
    const std::string ssid = "<b>net</b>|" + link;
    hostile.ssid = SSID{std::vector<std::uint8_t>(ssid.begin(), ssid.end())};
    for (double t = 9; t < 30; t += 0.5) {
        story.beacon(t, storyAP1, -50, hostile);
        story.beacon(t + 0.01, storyAP2, -70);
    }
    story.join(10, storyAP1);
    for (double t = 11; t < 30; t += 0.25) {
        story.data(t, storyClient, storyAP1, storyAP1);
        story.data(t + 0.1, storyAP1, storyClient, storyAP1);
    }

    SessionMetadata metadata;
    metadata.started = 1767323045;
    metadata.ended = metadata.started + 40;
    metadata.label = "desk | " + image;
    metadata.site = link;
    metadata.sensor = "<script>x</script>";
    metadata.failure = "*bold* `code` " + image;
    metadata.marks = std::vector<SessionMetadata::Mark>{{metadata.started + 5, image}, {metadata.started + 8, "kitchen #"}};
    SessionMetadata::Client client;
    client.address = storyClient;
    metadata.clients = {client};
    SessionReport::Context context;
    context.client = image;
    context.user = "www.evil.example";
    context.ap = "http://evil.example/ap";
    context.judgedOtherwise = "At the time: AP side, by " + image;
    context.recordingWarnings = {"capA.pcap | " + image};
    SessionExport::PcapngResult exported;
    exported.numbers.emplace();

    const auto markdown = SessionReport::markdown(story.analyzer, &metadata, std::nullopt, std::nullopt,
                                                  HintConfiguration::defaults(), context, exported, "UTC");
    const auto html = rendered(markdown);
    ASSERT_FALSE(html.empty());
    for (const auto* markup : {"<img", "<script", "<b>", "<a", "<strong>bold", "<code>code"})
        EXPECT_EQ(html.find(markup), std::string::npos) << markup << " in\n" << html;
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << "shown as written";
    EXPECT_NE(html.find("[here](javascript:alert(2))"), std::string::npos) << "shown as written";
    EXPECT_NE(html.find("&lt;b&gt;net&lt;/b&gt;|[here]"), std::string::npos) << "the SSID as written";
    EXPECT_NE(html.find("on http://evil.example/ap"), std::string::npos) << "the AP's name as written, no link";
    EXPECT_NE(html.find("kitchen #</h3>"), std::string::npos) << "a mark's closing # is its text";
    EXPECT_NE(html.find("At the time: AP side, by &lt;img"), std::string::npos) << "judged otherwise, as written";

    // Every row of a table has the header's number of cells.
    std::istringstream lines(markdown);
    std::optional<std::size_t> columns;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("|")) {
            columns.reset();
            continue;
        }
        if (!columns)
            columns = cellCount(line);
        else
            EXPECT_EQ(cellCount(line), *columns) << line;
    }
}

} // namespace
} // namespace veltrane
