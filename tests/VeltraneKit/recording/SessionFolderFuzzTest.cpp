// Damaged session files end in a record or the reader's error, never in a crash, a hang or another
// kind of failure; a rewrite over a damaged file still leaves a file that reads.

#include "RecordingFolder.hpp"
#include "SessionFolderFiles.hpp"
#include "recording/SessionDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <random>

namespace fs = std::filesystem;
using nlohmann::json;

namespace veltrane {
namespace {

using M = SessionMetadata;

// Every place in a JSON value where a key or element stands, as a JSON pointer.
void pointers(const json& j, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
    // A parent is listed before its children and the root itself is left out: {"a":[1]} gives /a,
    // then /a/0. Scalars and empty containers end the recursion.
    if (j.is_object()) {
        for (const auto& [key, value] : j.items()) {
            out.push_back(at / key);
            pointers(value, at / key, out);
        }
    } else if (j.is_array()) {
        for (std::size_t k = 0; k < j.size(); ++k) {
            out.push_back(at / k);
            pointers(j[k], at / k, out);
        }
    }
}

// The damaged forms of a valid file: byte flips, every truncation, another JSON type at each key,
// a number beyond double, bytes that are not UTF-8, and nesting far beyond any limit.
std::vector<std::string> damaged(const std::string& valid, std::uint32_t seed) {
    std::vector<std::string> out;
    // The standard fixes the output of mt19937, so a seed yields the same forms on every run and a
    // failure can be repeated.
    std::mt19937 random(seed);
    for (int k = 0; k < 300; ++k) {
        auto bytes = valid;
        const int flips = 1 + static_cast<int>(random() % 4);
        // Needs a non-empty file, since the position is taken modulo its size. Two flips may hit
        // the same bit and cancel out, so a form can equal the valid file; callers must therefore
        // accept a successful read.
        for (int f = 0; f < flips; ++f) bytes[random() % bytes.size()] ^= static_cast<char>(1u << (random() % 8));
        out.push_back(std::move(bytes));
    }
    // Starts with the empty file and stops one byte short of the whole one.
    for (std::size_t n = 0; n < valid.size(); ++n) out.push_back(valid.substr(0, n));

    const auto parsed = json::parse(valid);
    std::vector<json::json_pointer> places;
    pointers(parsed, json::json_pointer(), places);
    // The unsigned number is 2^64 - 1, which no signed 64-bit field can hold.
    const std::vector<json> others{nullptr, true, 1.5, -3, 18446744073709551615ull, "x", json::array(), json::object()};
    for (const auto& place : places) {
        // A fresh copy for each place keeps the damage to one spot per form.
        auto swapped = parsed;
        swapped[place] = others[random() % others.size()];
        out.push_back(swapped.dump());
        swapped[place] = "\xff\xfe";
        // Dumping with `ignore` drops both invalid bytes and leaves an empty string, so the damage
        // here is the stray 0xff after the closing brace.
        out.push_back(swapped.dump(-1, ' ', false, json::error_handler_t::ignore) + "\xff");
        auto text = swapped.dump(-1, ' ', false, json::error_handler_t::replace);
        // Dumping with `replace` turns invalid bytes into U+FFFD, three bytes long. Swapping the
        // first of these for a lone 0xc3, just after the quote, puts a lead byte with no
        // continuation inside the string.
        const auto quote = text.find("\"\xef\xbf\xbd");
        if (quote != std::string::npos) out.push_back(text.replace(quote + 1, 3, "\xc3"));
    }
    // The first, middle and last place stand in for all of them, as these forms are large. There
    // must be at least one place.
    for (const auto& place : {places.front(), places[places.size() / 2], places.back()}) {
        auto swapped = parsed;
        // A marker to be found in the dumped text: 1e400 and the deep nesting have to be spliced
        // in as text, because a json double cannot hold 1e400.
        swapped[place] = 1.0;
        auto text = swapped.dump();
        const auto one = text.find("1.0");
        out.push_back(text.substr(0, one) + "1e400" + text.substr(one + 3));
        // The brackets balance, so this form is well-formed JSON and only its depth can trouble a
        // reader. The braces in the next form are already malformed at the second one, where a key
        // should stand.
        out.push_back(text.substr(0, one) + std::string(100'000, '[') + std::string(100'000, ']') + text.substr(one + 3));
        out.push_back(text.substr(0, one) + std::string(100'000, '{') + text.substr(one + 3));
    }
    return out;
}

// A reader either gives its record or fails with a decoding error.
template <typename F>
void readsOrRefuses(F read, const std::string& bytes) {
    try {
        read();
    } catch (const JSONDecodingError&) {
    } catch (const std::exception& error) {
        // The bytes may not be UTF-8, and a default dump would throw on them inside this handler.
        // Dumping with `replace` prints them escaped, cut to the first 60.
        ADD_FAILURE() << "another failure: " << error.what() << " for " << json(bytes.substr(0, 60)).dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

// Each damage test but the one on surveys follows one path: get a valid file, derive the damaged
// forms, then place and read them one by one in the same folder.
class SessionFolderFuzz : public testing::RecordingFolderTest {
protected:
    SessionDirectory folder() const { return SessionDirectory(root_); }
    // A new file each time: rewriting one in place makes some file systems flush it on close.
    static void place(const fs::path& file, const std::string& bytes) {
        fs::remove(file);
        touch(file, bytes);
    }
};

TEST_F(SessionFolderFuzz, DamagedRecordsReadOrFailToDecode) {
    const auto d = folder();
    const auto valid = testing::recordingFixture("full.json");
    const auto all = damaged(valid, 7);
    for (std::size_t k = 0; k < all.size(); ++k) {
        place(d.metadataURL(), all[k]);
        readsOrRefuses([&] { d.readMetadata(); }, all[k]);
        // A rewrite over the damage, fewer of them since each syncs: what it wrote reads back.
        if (k % 23 != 0) continue;
        // Runs for k = 0, 23, 46 and so on; k = 299 is the last of the byte-flip forms.
        const auto record = testing::smallRecord(1, "mine");
        d.writeMetadata(record);
        auto read = d.readMetadata();
        ASSERT_TRUE(read);
        // Copying the label before comparing leaves open which label a write over a damaged file
        // keeps; the rest must match.
        read->label = record.label;
        EXPECT_EQ(*read, record);
        // The write above replaced the damage, so it is put back for the relabel to meet.
        place(d.metadataURL(), all[k]);
        try {
            d.setLabel("Hall");
            EXPECT_EQ(d.readMetadata()->label, "Hall");
        } catch (const JSONDecodingError&) {
            EXPECT_EQ(contents(d.metadataURL()), all[k]) << "a refused relabel leaves the file";
        }
    }
}

TEST_F(SessionFolderFuzz, DamagedVerdictsReadOrFailToDecode) {
    const auto d = folder();
    auto verdict = testing::sampleVerdict(5);
    // A filled hint and app build give the damage more keys and types to reach.
    Hint hint;
    hint.rule = RuleName("someRule");
    hint.title = "title";
    hint.window = TimeWindow{1, 2};
    hint.times = {1.5};
    verdict.report.hints = {hint};
    verdict.app = AppBuild{"1", "v1"};
    d.writeJudged(verdict);
    const auto valid = contents(d.judgedURL());
    // Without this check on the undamaged file, refusing everything would pass the loop below.
    ASSERT_EQ(d.readJudged(), verdict);
    for (const auto& bytes : damaged(valid, 11)) {
        place(d.judgedURL(), bytes);
        readsOrRefuses([&] { d.readJudged(); }, bytes);
    }
}

TEST_F(SessionFolderFuzz, DamagedMistSeriesReadOrFailToDecode) {
    const auto d = folder();
    // Two polls give three samples, and also the failure and the AP read, so those are damaged
    // too.
    const auto series = testing::seriesOfPolls(2);
    d.writeMist(series);
    const auto valid = contents(d.mistURL());
    ASSERT_EQ(d.readMist(), series);
    for (const auto& bytes : damaged(valid, 13)) {
        place(d.mistURL(), bytes);
        readsOrRefuses([&] { d.readMist(); }, bytes);
    }
}

TEST_F(SessionFolderFuzz, DamagedSurveysKeepTheLinesLeftWhole) {
    const auto d = folder();
    std::vector<SurveyScan> scans;
    for (int k = 1; k <= 5; ++k) scans.push_back(testing::scanNumber(k));
    d.appendSurvey(scans);
    const auto valid = contents(d.surveyURL());
    std::mt19937 random(3);
    for (int round = 0; round < 400; ++round) {
        // Flips that keep the lines apart: every line they miss must still read.
        auto bytes = valid;
        std::vector<bool> touched(scans.size(), false);
        for (int f = 0; f < 3; ++f) {
            const auto at = random() % bytes.size();
            const auto flipped = static_cast<char>(bytes[at] ^ static_cast<char>(1u << (random() % 8)));
            // A flip may neither remove nor create a line feed, such as 'J' (0x4a) turning into
            // 0x0a, or lines would merge or split and the indexes in `touched` would no longer
            // match `scans`.
            if (bytes[at] == '\n' || flipped == '\n') continue;
            bytes[at] = flipped;
            // The number of line feeds before the byte is the index of its line.
            touched[static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(at), '\n'))] = true;
        }
        place(d.surveyURL(), bytes);
        const auto read = d.readSurvey();
        ASSERT_TRUE(read);
        // Only an upper bound, since a touched line may still parse, for instance with one digit
        // changed.
        EXPECT_LE(read->size(), scans.size());
        for (std::size_t k = 0; k < scans.size(); ++k)
            if (!touched[k]) {
                // Searched by value, because a dropped line shifts the positions of those after
                // it. The scans differ in number, so one cannot pass for another.
                EXPECT_NE(std::find(read->begin(), read->end(), scans[k]), read->end()) << k;
            }
    }
    for (std::size_t n = 0; n <= valid.size(); ++n) {
        const auto read = SessionDirectory::readSurvey(std::string_view(valid).substr(0, n));
        const auto whole = static_cast<std::size_t>(std::count(valid.begin(), valid.begin() + static_cast<long>(n), '\n'));
        // A cut just before a line feed leaves that last line whole.
        ASSERT_GE(read.size(), whole);
        ASSERT_LE(read.size(), whole + 1);
        // What is read must be the first scans in order, so a line cut short may not come back as
        // a scan with other values.
        EXPECT_TRUE(std::equal(read.begin(), read.end(), scans.begin()));
    }
    // Called without readsOrRefuses: a survey reader that throws on a bad line, even a deeply
    // nested one, fails the test.
    for (const auto& bytes : damaged(R"({"frequency":2412,"scan":1,"time":5,"noise":-90})", 5))
        EXPECT_LE(SessionDirectory::readSurvey(bytes).size(), 1u);
}

// Random records, within what the fields allow, come back equal.
TEST_F(SessionFolderFuzz, RandomRecordsRoundTrip) {
    std::mt19937_64 random(17);
    // Equality is exact, so these fractions must survive being written as text and parsed again.
    const auto number = [&] { return std::uniform_real_distribution<double>(-1e12, 1e12)(random); };
    const auto address = [&] { return MACAddress(random()); };
    const auto text = [&] {
        // Covers characters that JSON must escape and UTF-8 sequences of two, three and four
        // bytes.
        static const std::vector<std::string> pieces{"a", "Hall", " ", "\u2019", "\"", "\\", "/", "\n", "\u00e9", "\U0001F4F6"};
        std::string out;
        // Zero to five pieces, so an empty text also occurs and must stay distinct from an absent
        // label.
        for (auto n = random() % 6; n > 0; --n) out += pieces[random() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        // A folder per round means that no write meets an earlier record.
        const auto folder = root_ / std::to_string(round);
        fs::create_directory(folder);
        M::Client client;
        client.address = address();
        client.linkAddresses = {address()};
        if (random() % 2) client.mld = address();
        if (random() % 2) client.addresses = std::vector<M::Client::Address>{{address(), number(), number()}};
        auto m = M::starting({client}, ClockModel({{number(), 0.5, number()}}), EngineConfiguration{}, number());
        // Up to 39 further tunes, with times in no order; they must come back in the order they
        // were added.
        for (auto n = random() % 40; n > 0; --n)
            m.tunes.push_back({number(), random() % 2 ? Radio::capA : Radio::capB, static_cast<std::int64_t>(random() % 7000),
                               20, std::nullopt, M::Tune::Reason(text())});
        // One mark with a text and one without, so both forms are written side by side.
        if (random() % 2) m.marks = std::vector<M::Mark>{{number(), text()}, {number(), std::nullopt}};
        if (random() % 2) m.detachments = std::vector<M::Detachment>{M::Detachment::beginning(number(), number())};
        if (random() % 2) m.searches = std::vector<M::Search>{M::Search::beginning(number(), number())};
        if (random() % 2) m.aps = std::vector<M::AP>{{address(), text(), std::nullopt, std::vector{address()}}};
        if (random() % 2) m.label = text();
        if (random() % 2) m.note = text();
        if (random() % 2) m.outcome = Outcome::apSide;
        // Assigned in both cases, so whatever starting() set does not remain.
        m.ended = random() % 2 ? std::optional(number()) : std::nullopt;
        const SessionDirectory d(folder);
        d.writeMetadata(m);
        EXPECT_EQ(d.readMetadata(), m);
    }
}

} // namespace
} // namespace veltrane
