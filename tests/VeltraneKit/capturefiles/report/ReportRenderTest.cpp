/*
 * Plants HTML, Markdown links, bare addresses and code fences in the text fields of a session
 * report and of a diagnostics text, then runs the composed Markdown through the real cmark-gfm
 * program. The checks on the HTML come in two kinds: tags that outside text could have produced
 * must be absent, and the same text must still be readable in escaped form. The report test then
 * goes back to the Markdown source to compare the cell counts of its tables, while the diagnostics
 * test counts and locates the code blocks. Without the renderer both tests are skipped.
 */
#include "capturefiles/report/ReportDocument.hpp"
#include "host/diagnostics/Diagnostics.hpp"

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
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file. Within one process the name is reused, so calls must not overlap.
    const auto file = fs::temp_directory_path() / ("veltrane-render-" + std::to_string(::getpid()) + ".md");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the renderer opens it. Binary mode keeps the carriage returns that the tests
    // plant.
    std::ofstream(file, std::ios::binary) << markdown;
    const std::string command = std::string(renderer) + " -e table -e autolink --unsafe '" + file.string() + "'";
    std::string html;
    // If the pipe can't be opened, the result stays empty. Callers must assert that it isn't empty
    // before they look for absent markup.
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
            // Steps over the escaped character, so in a\|b the bar isn't counted, while in a\\|b
            // the two backslashes pair up and the bar is.
            ++i;
            continue;
        }
        if (line[i] == '|') ++bars;
    }
    // A row has a bar at both ends: "| a | b |" has three bars and two cells. The line needs at
    // least one unescaped bar, since the count is unsigned and zero less one would wrap.
    return bars - 1;
}

TEST(ReportRender, NoOutsideTextBecomesMarkup) {
    if (!fs::exists(renderer)) GTEST_SKIP() << "cmark-gfm is not installed";

    const std::string image = "<img src=x onerror=alert(1)>";
    const std::string link = "[here](javascript:alert(2))";
    SessionStory story;
    Elements hostile = networkElements();
    // Addresses that the autolink extension links after escapes are resolved, a backtick run and
    // a carriage return among them.
    const std::string ssid = "<b>net</b>|" + link + " xmpp:ab@e.vil ``` x\r```";
    // An SSID is raw bytes, so the text goes in byte by byte, with its bar, backticks and carriage
    // return intact.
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
    // The bar would add a cell if this text reached a table row unescaped.
    metadata.label = "desk | " + image + " ann@corp.example";
    metadata.site = link;
    metadata.sensor = "<script>x</script>";
    metadata.failure = "*bold* `code` " + image;
    // The marks try three ways out of a heading: raw HTML, a trailing # and a carriage return
    // followed by a code fence.
    metadata.marks = std::vector<SessionMetadata::Mark>{
        {metadata.started + 5, image}, {metadata.started + 8, "kitchen #"}, {metadata.started + 9, "a\r```\r<script>y</script>"}};
    SessionMetadata::Client client;
    client.address = storyClient;
    metadata.clients = {client};
    SessionReport::Context context;
    context.client = image + " mailto:x@y.z";
    context.user = "ann@corp.example";
    context.ap = "http://evil.example/ap";
    context.judgedOtherwise = "At the time: AP side, by " + image;
    context.recordingWarnings = {"capA.pcap | " + image,
                                 "Ann [pay](javascript:alert(1)) <img src=x onerror=alert(2)> www.evil.example/x"};
    SessionExport::PcapngResult exported;
    exported.numbers.emplace();

    const auto markdown = SessionReport::markdown(story.analyzer, &metadata, std::nullopt, std::nullopt,
                                                  HintConfiguration::defaults(), context, exported, "UTC");
    const auto html = rendered(markdown);
    // Every search for absent markup would succeed on an empty page, so stop here if nothing was
    // rendered.
    ASSERT_FALSE(html.empty());
    // Bold and code are searched for together with the planted word, because the report uses bold
    // text of its own. "<b>" can only come from raw HTML, as Markdown's bold becomes "<strong>".
    for (const auto* markup : {"<img", "<script", "<b>", "<a", "<strong>bold", "<code>code"})
        EXPECT_EQ(html.find(markup), std::string::npos) << markup << " in\n" << html;
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << "shown as written";
    // U+2060, the word joiner, is invisible but splits the address, so the autolink extension no
    // longer recognises it. The reader still sees the text as it was written.
    EXPECT_NE(html.find("[here](javascript\u2060:alert(2))"), std::string::npos) << "shown as written";
    EXPECT_NE(html.find("ann\u2060@corp.example"), std::string::npos) << "the Mist user as written, no link";
    EXPECT_NE(html.find("&lt;b&gt;net&lt;/b&gt;|[here]"), std::string::npos) << "the SSID as written";
    // U+2068 and U+2069 open and close a directional isolate, so right-to-left characters in a
    // name can't reorder the words around it.
    EXPECT_NE(html.find("on \u2068http\u2060://evil.example/ap\u2069, "), std::string::npos)
        << "the AP's name as written, no link, isolated in the title";
    EXPECT_NE(html.find("mailto\u2060:x\u2060@y.z\u2069 on \u2068"), std::string::npos) << "the client's name isolated";
    // Markdown drops a run of # at the end of a heading. Here the closing isolate comes after it,
    // so the # is kept.
    EXPECT_NE(html.find(": \u2068kitchen #\u2069</h3>"), std::string::npos) << "a mark's closing # is its text, isolated";
    EXPECT_NE(html.find("At the time: AP side, by &lt;img"), std::string::npos) << "judged otherwise, as written";

    // Every row of a table has the header's number of cells.
    std::istringstream lines(markdown);
    // Empty outside a table. The first line that starts with a bar sets the count, and the
    // delimiter line and rows below are held to it until another kind of line ends the table.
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

// The diagnostics text holds what a host that answers as the sensor, a recording someone sent or
// tshark says: none of it becomes markup, and each code block ends where we end it.
TEST(DiagnosticsRender, NoOutsideTextBecomesMarkupAndEachBlockEndsWhereWeEndIt) {
    if (!fs::exists(renderer)) GTEST_SKIP() << "cmark-gfm is not installed";

    const std::string hostile = "<img src=x onerror=alert(2)> [pay](javascript:alert(1)) ann@corp.example "
                                "xmpp:ab@e.vil <script>alert(3)</script>";
    Diagnostics::Inputs in;
    in.build = AppBuild{"1.2 (34)", "v0.5-32-g4473fa9"};
    in.systemVersion = "Debian `12` " + hostile;
    in.tsharkVersion = "TShark mailto:x@y.z " + hostile;
    // Markdown also ends a line at a lone carriage return, so the five backticks after one could
    // close a fenced block just as those after a newline could.
    in.status = Diagnostics::Status{1700000000, "veltrane-radio 0.9\nsensor " + hostile + "\n```\n" + hostile +
                                                    "\r`````\r\n" + hostile + "\n"};
    in.sessionFolder = fs::path("/recordings/Ann " + hostile + " ``` |a|");
    // The n follows a real backslash, as in JSON source, so this text holds no line break and its
    // backticks sit in the middle of a line.
    in.sessionJSON = "{\"label\": \"```\\n" + hostile + "\"}";
    in.logBlocks = {
        Diagnostics::formatEntry({1, 1700000001, "nl.veltrane", "sensor", LogLevel::notice, "one\r```\n" + hostile}),
        Diagnostics::formatEntry({2, 1700000002, "nl.veltrane", "store", LogLevel::error, "two\r\n``````" + hostile}),
    };
    in.now = 1700000100;
    const auto markdown = Diagnostics::compose(in);
    const auto html = rendered(markdown);
    ASSERT_FALSE(html.empty());
    // Unlike in the report, bold and emphasis are barred altogether here, so the composed text
    // can't use either for its own wording without changing this list.
    for (const auto* markup : {"<img", "<script", "<a", "<b>", "<strong>", "<em>"})
        EXPECT_EQ(html.find(markup), std::string::npos) << markup << " in\n" << html;

    // Our headings stay headings, and the three blocks (the status, session.json, the log) end
    // where we end them: the last one just before the end of the text.
    for (const auto* heading : {"<h2>The sensor\u2019s last status</h2>", "<h2>The open session</h2>",
                                "<h2>The log since Veltrane started</h2>"})
        EXPECT_NE(html.find(heading), std::string::npos) << heading << " in\n" << html;
    std::size_t blocks = 0;
    // Each search resumes one character past the last hit, so every opening tag is counted once.
    for (auto at = html.find("<pre>"); at != std::string::npos; at = html.find("<pre>", at + 1)) ++blocks;
    EXPECT_EQ(blocks, 3u) << html;
    EXPECT_TRUE(html.ends_with("</code></pre>\n")) << html;
    const auto log = html.find("<h2>The log since Veltrane started</h2>");
    ASSERT_NE(log, std::string::npos);
    // The searches are chained: the second entry must come after the log's heading, and its
    // continuation line after the entry itself. A match in an earlier block therefore can't
    // satisfy them.
    const auto second = html.find(" store failure: two", log);
    ASSERT_NE(second, std::string::npos) << "the CR of the first entry closed the log's block:\n" << html;
    // Four spaces of indentation are one more than Markdown allows before a closing fence, so
    // these six backticks remain text inside the block.
    EXPECT_NE(html.find("\n    ``````&lt;img", second), std::string::npos) << "the second entry's next line, indented";
    EXPECT_NE(html.find("<li>Sensor: sensor &lt;img"), std::string::npos) << "the sensor line as written";
    // The backticks around 12 show as characters, which means they were escaped and made no code
    // span.
    EXPECT_NE(html.find("<li>System: Debian `12` &lt;img"), std::string::npos) << "the system as written";
}

} // namespace
} // namespace veltrane
