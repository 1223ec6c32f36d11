#include "recording/SessionDirectory.hpp"

#include "RecordingFolder.hpp"
#include "SessionFolderFiles.hpp"
#include "kit/BoundedChild.hpp"
#include "capturefiles/MappedFile.hpp"
#include "host/Error.hpp"
#include "host/JSONEncodingError.hpp"
#include "recording/RecordingError.hpp"
#include "recording/SessionRecordLock.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;

namespace veltrane {
namespace {

using M = SessionMetadata;

class SessionDirectoryTest : public testing::RecordingFolderTest {
protected:
    SessionDirectory folder() const { return SessionDirectory(root_); }
    json stored() const { return json::parse(contents(root_ / "session.json")); }
    // The hidden temporary files of the atomic writes, which must not outlive a write.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_))
            if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(SessionDirectoryTest, NamesItsFilesInTheFolder) {
    const auto d = folder();
    EXPECT_EQ(d.pcapURL(Radio::capB), root_ / "capB.pcap");
    EXPECT_EQ(d.statusURL(Radio::capA), root_ / "capA.status");
    const auto files = d.recordingFiles();
    std::vector<std::string> names;
    for (const auto& file : files) names.push_back(file.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"capA.pcap", "capA.status", "capB.pcap", "capB.status", "session.json"}));
}

TEST_F(SessionDirectoryTest, MissingFilesReadAsNothing) {
    const auto d = folder();
    EXPECT_FALSE(d.readMetadata());
    EXPECT_FALSE(d.readJudged());
    EXPECT_FALSE(d.readSurvey());
    EXPECT_FALSE(d.readPcap(Radio::capB));
    EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(SessionDirectoryTest, AnEmptyCaptureReadsAsRadiotapWithoutRecords) {
    touch(root_ / "capA.pcap");
    touch(root_ / "capB.pcap", "not a capture at all, just text");
    const auto contents = folder().readPcap(Radio::capA);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->linkType, 127);
    EXPECT_TRUE(contents->records.empty());
    EXPECT_FALSE(contents->cut);
    EXPECT_THROW(folder().readPcap(Radio::capB), PcapError);
}

TEST_F(SessionDirectoryTest, TheRecordReadsBackAndNoTemporaryFileStays) {
    const auto d = folder();
    const auto record = testing::smallRecord(3, "Hall");
    d.writeMetadata(record);
    EXPECT_EQ(d.readMetadata(), record);
    // Without unknown keys the file is exactly the encoder's output.
    EXPECT_EQ(contents(d.metadataURL()), SessionDirectory::dumpStored(json(record)));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(SessionDirectoryTest, TunesAndCapturesAreWrittenAsTheLibraryWritesThem) {
    const auto d = folder();
    auto record = testing::smallRecord();
    record.label = "Hall";
    record.tunes.clear();
    const std::vector<double> times{0, -0.0, 0.1, 1e-7, 1e21, 5e-324, 1'760'000'000, 1'760'000'000.123456, -3.5};
    const std::vector<std::string> texts{"serving", "quote \" and \\ and /", "line\nfeed\ttab", "caf\u00e9 \u2019",
                                         std::string("bad \xff byte"), std::string("\x01control")};
    for (std::size_t k = 0; k < times.size(); ++k) {
        M::Tune tune{times[k], k % 2 ? Radio::capB : Radio::capA, 5180, 80, std::nullopt, std::nullopt};
        if (k % 3 == 0) tune.center1MHz = 5210;
        if (k % 4 != 1) tune.reason = M::Tune::Reason(texts[k % texts.size()]);
        record.tunes.push_back(tune);
        M::Capture capture{tune.radio, static_cast<M::Capture::Kind>(k % 5), texts[(k + 1) % texts.size()], times[k],
                           std::nullopt, std::nullopt};
        if (k % 2) capture.ended = times[(k + 3) % times.size()];
        if (k % 3) capture.target = MACAddress(0x0200000000c1 + k);
        record.captures.push_back(capture);
    }
    d.writeMetadata(record);
    EXPECT_EQ(contents(d.metadataURL()), SessionDirectory::dumpStored(json(record)));
    // Read back, the bad byte is the replacement character; everything else is as written.
    auto read = d.readMetadata();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->tunes[4].reason->text, "bad \xef\xbf\xbd byte");
    read->tunes[4].reason = record.tunes[4].reason;
    read->captures[3].filter = record.captures[3].filter;
    EXPECT_EQ(*read, record);

    for (const auto& breaks : std::vector<std::function<void(M&)>>{
             [](M& m) { m.tunes[2].time = std::nan(""); },
             [](M& m) { m.captures[1].ended = -std::numeric_limits<double>::infinity(); },
             [](M& m) { m.captures[0].started = std::numeric_limits<double>::infinity(); }}) {
        auto bad = record;
        breaks(bad);
        const auto before = contents(d.metadataURL());
        EXPECT_THROW(d.writeMetadata(bad), JSONEncodingError);
        EXPECT_EQ(contents(d.metadataURL()), before);
    }

    // Rewrites reuse the encoding of what did not change: every later record is still written as
    // the library writes it, whatever changed, in this folder or another.
    const auto other = SessionDirectory(root_ / "other");
    fs::create_directory(other.url);
    for (const auto& change : std::vector<std::function<void(M&)>>{
             [](M& m) { m.tunes.push_back(m.tunes[3]); m.captures.push_back(m.captures[2]); },
             [](M& m) { std::swap(m.tunes[0].time, m.tunes[1].time); m.captures[0].started = -0.0; },
             [](M& m) { m.tunes.resize(4); m.captures[2].filter = "changed"; m.captures[5].ended.reset(); },
             [](M& m) { m.tunes[3].reason.reset(); m.captures.erase(m.captures.begin()); },
             [](M& m) { m.tunes.clear(); m.captures.clear(); },
             [](M& m) { m.tunes.push_back(M::Tune{}); }}) {
        change(record);
        for (const auto& at : {d, other}) {
            at.writeMetadata(record);
            EXPECT_EQ(contents(at.metadataURL()), SessionDirectory::dumpStored(json(record)));
        }
    }
}

TEST_F(SessionDirectoryTest, TheStoredLabelSurvivesEveryLaterWrite) {
    const auto d = folder();
    d.writeMetadata(testing::smallRecord(0, "first"));
    d.setLabel("  Hall \n");
    EXPECT_EQ(d.readMetadata()->label, "Hall");
    // Spaces a keyboard or a paste brings that are not ASCII's: no-break, ideographic, line separator.
    d.setLabel("\u00a0\u3000Hall\u2028\u00a0");
    EXPECT_EQ(d.readMetadata()->label, "Hall");
    for (const auto& other : {std::optional<std::string>("Other"), std::optional<std::string>()}) {
        d.writeMetadata(testing::smallRecord(2, other));
        const auto read = d.readMetadata();
        EXPECT_EQ(read->label, "Hall");
        EXPECT_EQ(read->tunes.size(), 3u);
    }
    // A stored record without a label keeps having none.
    d.setLabel(" \t\n\u00a0 ");
    EXPECT_FALSE(d.readMetadata()->label);
    d.writeMetadata(testing::smallRecord(0, "ignored"));
    EXPECT_FALSE(d.readMetadata()->label);
    d.setLabel(std::nullopt);
    EXPECT_FALSE(d.readMetadata()->label);
}

// A relabel from the recording list while the live run rewrites the record: every label set is
// the one read back until the next, and the key a newer build wrote stays, whatever the order.
TEST_F(SessionDirectoryTest, ALabelAndAnUnknownKeySurviveConcurrentRelabelsAndRewrites) {
    const auto d = folder();
    d.writeMetadata(testing::smallRecord(0, "start"));
    auto withKey = stored();
    withKey["fromANewerBuild"] = {{"kept", true}};
    touch(d.metadataURL(), withKey.dump(2));
    std::atomic<bool> labelling{true};
    std::thread rewriter([&] {
        for (int k = 0; labelling; ++k) d.writeMetadata(testing::smallRecord(k % 5, "not the label"));
    });
    for (int i = 0; i < 150; ++i) {
        const auto label = "label " + std::to_string(i);
        d.setLabel(label);
        const auto record = d.readMetadata();
        ASSERT_EQ(record->label, label) << i;
        ASSERT_EQ(stored()["fromANewerBuild"], json({{"kept", true}})) << i;
    }
    labelling = false;
    rewriter.join();
    EXPECT_EQ(d.readMetadata()->label, "label 149");
    EXPECT_TRUE(stored().contains("fromANewerBuild"));
}

// Another folder's write held in its fsync, as on a slow disk, holds up no write of this one; the
// names of one folder share one lock.
TEST_F(SessionDirectoryTest, AWriteWaitsOnlyForItsOwnFolder) {
    const auto here = SessionDirectory(root_ / "here");
    const auto there = SessionDirectory(root_ / "there");
    for (const auto& d : {here, there}) {
        fs::create_directory(d.url);
        d.writeMetadata(testing::smallRecord(0, "first"));
    }
    std::future<void> writes;
    {
        const SessionRecordLock held(there.url);
        writes = std::async(std::launch::async, [&] {
            here.setLabel("Hall");
            here.writeMetadata(testing::smallRecord(2));
        });
        // A real-time bound only: a write waiting for the other folder would wait for good.
        ASSERT_EQ(writes.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "waited for the other folder";
    }
    writes.get();
    EXPECT_EQ(here.readMetadata()->label, "Hall");
    EXPECT_EQ(here.readMetadata()->tunes.size(), 3u);

    const std::string folder = (root_ / "there").string();
    for (const auto& name : {folder + "/", folder + "/.", folder + "/../there", folder + "//"})
        EXPECT_EQ(SessionRecordLock::key(name), SessionRecordLock::key(folder)) << name;
    EXPECT_NE(SessionRecordLock::key(folder), SessionRecordLock::key(root_ / "here"));
}

// Writers of two folders side by side, each rewriting its own record: each file ends as its own
// last write made it, whichever writer kept what the writes remember between them.
TEST_F(SessionDirectoryTest, WritersOfTwoFoldersKeepTheirOwnRecords) {
    std::vector<SessionDirectory> folders{SessionDirectory(root_ / "a"), SessionDirectory(root_ / "b")};
    std::vector<std::thread> writers;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        fs::create_directory(folders[i].url);
        folders[i].writeMetadata(testing::smallRecord(0, "label " + std::to_string(i)));
        writers.emplace_back([&, i] {
            for (int k = 0; k < 60; ++k) folders[i].writeMetadata(testing::smallRecord((k + static_cast<int>(i)) % 7));
        });
    }
    for (auto& writer : writers) writer.join();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(i);
        const auto read = folders[i].readMetadata();
        EXPECT_EQ(read->label, "label " + std::to_string(i));
        EXPECT_EQ(read->tunes.size(), static_cast<std::size_t>((59 + i) % 7 + 1));
        // The bytes are what a write of this record makes afresh.
        const auto bytes = contents(folders[i].metadataURL());
        fs::create_directory(root_ / ("fresh" + std::to_string(i)));
        const auto fresh = SessionDirectory(root_ / ("fresh" + std::to_string(i)));
        auto record = testing::smallRecord(static_cast<int>((59 + i) % 7), "label " + std::to_string(i));
        fresh.writeMetadata(record);
        EXPECT_EQ(bytes, contents(fresh.metadataURL()));
    }
}

TEST_F(SessionDirectoryTest, AKeyOfANewerBuildIsCarriedOver) {
    const auto d = folder();
    // A newer build's record, whose absent label stays absent, and valid JSON that is no record
    // (no "started"), whose label is not taken up: either way the key survives.
    const std::vector<std::pair<std::string, std::optional<std::string>>> olds{
        {testing::recordingFixture("format-2-unknown-key.json"), std::nullopt},
        {R"({"label":"old","futureKey":{"x":[1]},"clients":"none"})", "new"},
    };
    for (const auto& [old, label] : olds) {
        touch(d.metadataURL(), old);
        d.writeMetadata(testing::smallRecord(1, "new"));
        const auto file = stored();
        EXPECT_EQ(file["futureKey"], (json{{"x", json::array({1})}}));
        const auto read = d.readMetadata();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->format, 1);
        EXPECT_EQ(read->tunes.size(), 2u);
        EXPECT_EQ(read->label, label);
    }
    d.setLabel("relabelled");
    EXPECT_EQ(stored()["futureKey"], (json{{"x", json::array({1})}}));
}

// What a rewrite over `old` writes when the old file is parsed and decoded whole: its label when
// it decodes as a record, its unknown top-level keys when it is JSON, nothing of an invalid file.
std::string writtenOverParsed(const std::string& old, M record) {
    std::optional<json> parsed;
    try {
        parsed = SessionDirectory::parseStored(old, "session.json");
    } catch (const JSONDecodingError&) {
    }
    json carried = json::object();
    if (parsed) {
        try {
            record.label = parsed->get<M>().label;
        } catch (const std::exception&) {
        }
        const auto& known = M::keys();
        if (parsed->is_object())
            for (const auto& [key, value] : parsed->items())
                if (std::find(known.begin(), known.end(), key) == known.end()) carried[key] = value;
    }
    json out = record;
    for (const auto& [key, value] : carried.items()) out[key] = value;
    return SessionDirectory::dumpStored(out);
}

TEST_F(SessionDirectoryTest, ARewriteKeepsWhatAWholeParseOfTheOldFileWouldKeep) {
    json old = testing::smallRecord(2, "Old");
    old["futureKey"] = {{"x", {1, 2.5}}};
    const auto valid = SessionDirectory::dumpStored(old);
    // The key given first, ahead of the file's own keys.
    const auto with = [&](const std::string& key, const std::string& value) {
        auto text = valid;
        return text.insert(1, "\"" + key + "\": " + value + ",");
    };
    // The key given last, after the file's own keys.
    const auto last = [&](const std::string& key, const std::string& value) {
        auto text = valid;
        return text.insert(text.rfind('}'), ", \"" + key + "\": " + value);
    };
    // The key's value replaced by `value` as it stands.
    const auto replaced = [&](const std::string& key, const std::string& value) {
        json o = old;
        o[key] = "@@";
        auto text = SessionDirectory::dumpStored(o);
        return text.replace(text.find("\"@@\""), 4, value);
    };
    const std::string tune = R"({"primaryMHz": 2412, "radio": "capA", "time": 100.5, "widthMHz": 20)";
    const std::vector<std::pair<const char*, std::string>> olds{
        {"a record with a label and a newer key", valid},
        {"a record without a label", [&] { json o = old; o.erase("label"); return o.dump(); }()},
        {"JSON that is no record", R"({"label": "Old", "futureKey": 1, "started": "x"})"},
        {"tunes that are no list", replaced("tunes", "5")},
        {"tunes null", [&] { json o = old; o["tunes"] = nullptr; return o.dump(); }()},
        {"a tune that does not decode", replaced("tunes", "[" + tune + "}, {\"radio\": 7}]")},
        {"captures as an object", replaced("captures", "{}")},
        {"cut in half", valid.substr(0, valid.size() / 2)},
        {"nested too deep", replaced("deep", std::string(300, '[') + std::string(300, ']'))},
        {"1e400 in a tune", replaced("tunes", "[" + tune + ", \"center1MHz\": 1e400}]")},
        {"invalid UTF-8 in a tune", replaced("tunes", "[" + tune + ", \"reason\": \"\xC3(\"}]")},
        {"a key given twice", with("label", "\"First\"")},
        {"a newer key given twice", with("futureKey", "[\"first\"]")},
        {"a key given twice, last", last("label", "\"Last\"")},
        {"an escaped key", last("\\u006cabel", "\"Escaped\"")},
        {"a byte order mark", "\xEF\xBB\xBF" + valid},
        {"a list at the top", "[" + valid + "]"},
        {"junk past a zero byte", valid + "\0 junk"s},
        {"junk without one", valid + " junk"},
        {"an empty file", ""},
    };
    const auto record = testing::smallRecord(1, "New");
    for (const auto& [name, bytes] : olds) {
        const auto sub = root_ / name;
        fs::create_directory(sub);
        const SessionDirectory d(sub);
        touch(d.metadataURL(), bytes);
        d.writeMetadata(record);
        EXPECT_EQ(contents(d.metadataURL()), writtenOverParsed(bytes, record)) << name;
    }
}

TEST_F(SessionDirectoryTest, SetLabelNeedsAReadableRecord) {
    const auto d = folder();
    try {
        d.setLabel("Hall");
        FAIL() << "labelled a folder without session.json";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_TRUE(fs::is_empty(root_));

    touch(d.metadataURL(), R"({"started":"soon"})");
    EXPECT_THROW(d.setLabel("Hall"), JSONDecodingError);
    EXPECT_EQ(contents(d.metadataURL()), R"({"started":"soon"})");
}

TEST_F(SessionDirectoryTest, StoredJSONThatCannotBeWrittenBackIsUndecodable) {
    const auto d = folder();
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    const std::vector<std::string> files{
        R"({"futureKey":)" + deep + "}",
        R"({"started":1e400,"clients":[],"clock":{},"configuration":{}})",
        R"({"started":1,"ssid":")" + std::string("\xff\xfe") + R"("})",
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.substr(0, 40));
        touch(d.metadataURL(), file);
        EXPECT_THROW(d.readMetadata(), JSONDecodingError);
        // Nothing of an undecodable file is carried, so the write never dumps the deep value.
        d.writeMetadata(testing::smallRecord());
        EXPECT_EQ(d.readMetadata(), testing::smallRecord());
        EXPECT_FALSE(stored().contains("futureKey"));
    }
    // Nesting within the limit is carried.
    const auto nested = std::string(200, '[') + std::string(200, ']');
    touch(d.metadataURL(), R"({"futureKey":)" + nested + "}");
    d.writeMetadata(testing::smallRecord());
    EXPECT_EQ(stored()["futureKey"], json::parse(nested));
}

TEST_F(SessionDirectoryTest, ARecordThatCannotBeEncodedLeavesTheOldFile) {
    const auto d = folder();
    d.writeMetadata(testing::smallRecord());
    const auto before = contents(d.metadataURL());
    auto bad = testing::smallRecord();
    bad.ended = std::numeric_limits<double>::infinity();
    EXPECT_THROW(d.writeMetadata(bad), JSONEncodingError);
    EXPECT_EQ(contents(d.metadataURL()), before);
    // A stray byte that is not UTF-8 is replaced rather than failing the write.
    auto odd = testing::smallRecord();
    odd.note = std::string("caf\xe9");
    d.writeMetadata(odd);
    EXPECT_EQ(d.readMetadata()->note, "caf\xef\xbf\xbd");
}

TEST_F(SessionDirectoryTest, TheMistSeriesIsReplacedWhole) {
    const auto d = folder();
    EXPECT_FALSE(d.readMist());
    MistSample first;
    first.time = 100;
    first.clientRSSI = -61;
    d.writeMist(MistSeries::of({first}));
    MistSample second = first;
    second.time = 160;
    const auto series = MistSeries::of({first, second});
    d.writeMist(series);
    EXPECT_EQ(d.readMist(), series);
    EXPECT_EQ(contents(d.mistURL()), series.encoded());
    EXPECT_TRUE(leftovers().empty());

    second.clientSNR = std::nan("");
    EXPECT_THROW(d.writeMist(MistSeries::of({first, second})), JSONEncodingError);
    EXPECT_EQ(d.readMist(), series) << "a failed write keeps the old file";
    touch(d.mistURL(), R"({"samples":)");
    EXPECT_THROW(d.readMist(), JSONDecodingError);
}

TEST_F(SessionDirectoryTest, TheFirstVerdictStays) {
    const auto d = folder();
    d.writeJudged(testing::sampleVerdict(5));
    const auto first = contents(d.judgedURL());
    EXPECT_NE(first.find("a path/with slashes"), std::string::npos) << "the slash is written unescaped";
    d.writeJudged(testing::sampleVerdict(6));
    EXPECT_EQ(contents(d.judgedURL()), first);
    EXPECT_EQ(d.readJudged(), testing::sampleVerdict(5));
    EXPECT_TRUE(leftovers().empty());


    const auto other = SessionDirectory(root_ / "other");
    fs::create_directory(other.url);
    EXPECT_THROW(other.writeJudged(testing::sampleVerdict(std::nan(""))), JSONEncodingError);
    EXPECT_TRUE(fs::is_empty(other.url));
    touch(other.judgedURL(), R"({"report":)");
    EXPECT_THROW(other.readJudged(), JSONDecodingError);
}

TEST_F(SessionDirectoryTest, ASurveyLineThatDoesNotDecodeLeavesTheOthers) {
    const auto d = folder();
    const std::vector<SurveyScan> scans{testing::scanNumber(1), testing::scanNumber(2), testing::scanNumber(3)};
    d.appendSurvey(std::span(scans).first(1));
    auto file = contents(d.surveyURL());
    // A garbled line and a cut one between the scans, blank lines around them.
    touch(d.surveyURL(), file + "\n{\"frequency\":\n\n{\"frequency\":2412,\"scan\":\"x\",\"time\":1}\n" +
                             R"({"frequency":2417,"scan":2,"ti)");
    d.appendSurvey(std::span(scans).subspan(1));
    EXPECT_EQ(d.readSurvey(), scans);
    EXPECT_TRUE(contents(d.surveyURL()).ends_with("\n"));

    const std::vector<SurveyScan> bad{testing::scanNumber(4), [] {
                                          auto s = testing::scanNumber(5);
                                          s.time = std::numeric_limits<double>::quiet_NaN();
                                          return s;
                                      }()};
    const auto before = contents(d.surveyURL());
    EXPECT_THROW(d.appendSurvey(bad), JSONEncodingError);
    EXPECT_EQ(contents(d.surveyURL()), before);
}

// Whatever stands in a JSON file's place, a reader neither waits for it nor reads it into memory:
// a FIFO would hang it (and a writer of session.json with it, holding the process-wide lock), a
// link to /dev/zero would fill memory.
TEST_F(SessionDirectoryTest, AnythingButARegularFileIsAFileErrorAndBlocksNoWriter) {
    struct Kind {
        const char* name;
        std::function<void(const fs::path&)> make;
        int code;
    };
    const std::vector<Kind> kinds{
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, EINVAL},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ELOOP},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, EISDIR},
    };
    const auto second = SessionDirectory(root_ / "second");
    fs::create_directory(second.url);
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const auto d = SessionDirectory(root_ / ("kind" + std::to_string(kind.code)));
        fs::create_directory(d.url);
        const std::vector<std::pair<fs::path, std::function<void()>>> readers{
            {d.metadataURL(), [&] { (void)d.readMetadata(); }},
            {d.mistURL(), [&] { (void)d.readMist(); }},
            {d.judgedURL(), [&] { (void)d.readJudged(); }},
        };
        for (const auto& [file, read] : readers) {
            SCOPED_TRACE(file.filename().string());
            kind.make(file);
            try {
                read();
                ADD_FAILURE() << "read";
            } catch (const FileError& error) {
                EXPECT_EQ(error.code(), kind.code);
            }
        }
        // The old file cannot be read, so the record is written as it comes, over a FIFO or a link
        // (never through it); a folder cannot be replaced. Either way the write returns, and the
        // next folder's write is not held up.
        if (kind.code == EISDIR) {
            EXPECT_THROW(d.writeMetadata(testing::smallRecord(0, "kept")), FileWriteError);
        } else {
            d.writeMetadata(testing::smallRecord(0, "kept"));
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(d.metadataURL())));
            EXPECT_EQ(d.readMetadata()->label, "kept");
        }
        second.writeMetadata(testing::smallRecord(1));
        EXPECT_EQ(second.readMetadata()->tunes.size(), 2u);
        // A verdict already has a place: it is not written through whatever holds it.
        d.writeJudged(testing::sampleVerdict(5));
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(d.judgedURL())));
    }
}

TEST_F(SessionDirectoryTest, AJSONFileLargerThanAnySessionWritesIsAFileError) {
    const auto d = folder();
    for (const auto& file : {d.mistURL(), d.metadataURL(), d.judgedURL()}) {
        SCOPED_TRACE(file.filename().string());
        // Sparse: the size is there without the bytes.
        touch(file);
        fs::resize_file(file, SessionDirectory::largestJSONFile + 1);
        try {
            if (file == d.mistURL()) (void)d.readMist();
            else if (file == d.metadataURL()) (void)d.readMetadata();
            else (void)d.readJudged();
            ADD_FAILURE() << "read";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), EFBIG);
        }
    }
}

// A file under its byte cap can still be more values than any session writes: one long array, or
// a survey of many short lines. Past the budget each file is refused, naming it; a smaller file of
// the same shape fails only as not a record (or, for the survey, reads as no scans).
TEST_F(SessionDirectoryTest, AJSONFileOfMoreValuesThanASessionWritesIsRefusedNamingIt) {
    const auto d = folder();
    const auto array = [](std::size_t values) {
        std::string text = "[";
        text.reserve(values * 2 + 1);
        for (std::size_t k = 0; k < values; ++k) text += k ? ",0" : "0";
        return text + "]";
    };
    // Lines of a thousand values each: the budget is the file's, not a line's.
    const auto lines = [&](std::size_t values) {
        const auto line = array(999) + "\n";
        std::string text;
        for (std::size_t k = 0; k <= values / 1000; ++k) text += line;
        return text;
    };
    const auto over = SessionDirectory::valueBudget + 10;
    struct Case {
        fs::path file;
        std::function<void()> read;
        std::function<std::string(std::size_t)> text;
    };
    const Case cases[] = {
        {d.metadataURL(), [&] { (void)d.readMetadata(); }, array},
        {d.judgedURL(), [&] { (void)d.readJudged(); }, array},
        {d.mistURL(), [&] { (void)d.readMist(); }, array},
        {d.surveyURL(), [&] { EXPECT_EQ(d.readSurvey()->size(), 0u); }, lines},
    };
    for (const auto& c : cases) {
        const auto name = c.file.filename().string();
        for (const auto values : {std::size_t{1000}, over}) {
            SCOPED_TRACE(name + " of " + std::to_string(values) + " values");
            touch(c.file, c.text(values));
            std::string said = "no error";
            try {
                c.read();
            } catch (const JSONDecodingError& error) {
                said = error.what();
            }
            const bool refused = said.find(name + " is too large to read here") != std::string::npos;
            EXPECT_EQ(refused, values == over) << said;
        }
        fs::remove(c.file);
    }
}

// The survey is read a piece at a time: a 320 MiB file of lines it passes over (overlong, cut and
// empty ones) with a scan between every few reads in a child whose address space may grow 64 MiB
// past this process's, to the scans between them; a reader that took the file whole ran out. A
// normal file reads the same from the file as from its bytes.
TEST_F(SessionDirectoryTest, ASurveyFileIsReadInPiecesToTheScansItKeeps) {
    const auto d = folder();
    std::vector<SurveyScan> written;
    for (int k = 1; k <= 4; ++k) written.push_back(testing::scanNumber(k));
    d.appendSurvey(written);
    const auto normal = contents(d.surveyURL()) + "{\"frequency\":\n\n" +
                        std::string(SessionDirectory::longestSurveyLine + 1, 'x') + "\n" +
                        json(testing::scanNumber(5)).dump();
    touch(d.surveyURL(), normal);
    written.push_back(testing::scanNumber(5));
    EXPECT_EQ(d.readSurvey(), written);
    EXPECT_EQ(SessionDirectory::readSurvey(normal), written);

    constexpr std::size_t size = std::size_t{320} << 20;
    const std::string passedOver = std::string(SessionDirectory::longestSurveyLine + 4000, 'x') + "\n" +
                                   "{\"frequency\":2412,\"scan\":\n" + std::string(2000, '\n');
    std::vector<SurveyScan> kept;
    {
        std::ofstream out(d.surveyURL(), std::ios::binary | std::ios::trunc);
        std::size_t bytes = 0;
        for (std::int64_t k = 1; bytes < size; ++k) {
            const auto scan = testing::scanNumber(k);
            const auto line = json(scan).dump() + "\n";
            out << passedOver << line;
            bytes += passedOver.size() + line.size();
            kept.push_back(scan);
        }
        ASSERT_TRUE(out.good());
    }
    ASSERT_GT(kept.size(), 4000u);
    const auto told = testkit::inBoundedChild(
        [&]() -> std::string {
            const auto read = d.readSurvey();
            if (!read) return "no survey";
            if (*read != kept) return fmt::format("{} scans of {}, not the ones written", read->size(), kept.size());
            return "read";
        },
        std::chrono::seconds(30), std::uintmax_t{64} << 20);
    fs::remove(d.surveyURL());
    EXPECT_EQ(told.text(), "read");
}

TEST_F(SessionDirectoryTest, TheSurveyIsNeverWrittenThroughALink) {
    const auto d = folder();
    const auto elsewhere = root_ / "elsewhere";
    touch(elsewhere, "kept\n");
    fs::create_symlink(elsewhere, d.surveyURL());
    const std::vector<SurveyScan> scans{testing::scanNumber(1)};
    EXPECT_THROW(d.appendSurvey(scans), FileWriteError);
    EXPECT_EQ(contents(elsewhere), "kept\n");
}

} // namespace
} // namespace veltrane
