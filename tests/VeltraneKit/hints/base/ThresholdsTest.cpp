/*
 * Pins down how a JSON file of thresholds becomes the values in force. Merging text has three
 * possible results for a key: it takes effect and is listed, it is named in a notice while the
 * default stays, or the whole file is refused with a ThresholdsError. Loading puts the file system
 * in front of that: a missing file means the defaults, while a folder or another thing that is no
 * regular file is an error. Exact message texts are compared in most tables, so rewording one
 * means changing its row here.
 */
#include "hints/base/Thresholds.hpp"

#include "host/RegularFile.hpp"
#include "kit/OutsideFiles.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <unistd.h>

using namespace veltrane;

// Keys are reported as section and name joined by a dot and sorted, whatever their order in the
// file. A stray top-level key goes by its bare name, and an "engine" that is null is listed as not
// known rather than read as an empty section.
TEST(ThresholdsTest, MergeListsWhatTookEffectAndWhatWasNotKnown) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> set, unknown;
    };
    const std::vector<Case> cases = {
        {"empty object", "{}", {}, {}},
        {"two hints", R"({"hints": {"windowLength": 30, "radiusSlow": 2}})", {"hints.radiusSlow", "hints.windowLength"}, {}},
        {"misspelt key", R"({"hints": {"radiusSlow": 2, "radiusSlwo": 3}})", {"hints.radiusSlow"}, {"hints.radiusSlwo"}},
        {"engine null beside a stray key", R"({"zeta": 1, "engine": null})", {}, {"engine", "zeta"}},
        {"sections sorted", R"({"hints": {"baLow": 0.8}, "engine": {"interval": 2, "txopSlack": 50}, "alpha": {}})",
         {"engine.interval", "engine.txopSlack", "hints.baLow"}, {"alpha"}},
        {"null value is listed and keeps the default", R"({"hints": {"radiusSlow": null}})", {"hints.radiusSlow"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = Thresholds::merge(c.file);
        EXPECT_EQ(t.set, c.set);
        EXPECT_EQ(t.unknown, c.unknown);
    }
    const auto t = Thresholds::merge(R"({"hints": {"radiusSlow": 2, "windowStep": 10.0}, "engine": {"ctsWindow": 300.0}})");
    EXPECT_EQ(t.hints.radiusSlow, 2.0);
    EXPECT_EQ(t.hints.windowStep, 10.0);
    EXPECT_EQ(t.engine.ctsWindow, 300);
    // A null key is listed as set in the table above, yet the value stays at its default of 1.0:
    // the list tells which known keys the file holds, not which values changed.
    EXPECT_EQ(Thresholds::merge(R"({"hints": {"radiusSlow": null}})").hints.radiusSlow, 1.0);
}

// These faults cost the whole file, unlike the contradictions further down, which cost one value.
// The complete message is compared, including the key it starts with.
TEST(ThresholdsTest, RefusalsNameTheirKeyAndLeaveNothingInForce) {
    struct Case {
        const char* file;
        const char* message;
    };
    // The rows for the step show the order of its checks. A step of 0 fails the range of above 0
    // to a day, 0.05 passes that and fails the floor of 0.1 s, and 0.5 passes both and fails the
    // default interval of 1 s. In the last row the interval is 30, so the default window of 20
    // would be too short as well, and the file is refused instead of falling back.
    const std::vector<Case> cases = {
        {R"({"engine": {"interval": 2}, "hints": {"minimumBeacons": "x"}})", "hints: minimumBeacons: expected a whole number"},
        // "engine" is read first whatever the order in the file.
        {R"({"hints": {"baLow": "x"}, "engine": {"txopSlack": 1.5}})", "engine: The engine threshold \"txopSlack\" must be an integer."},
        {R"({"hints": {"rejoinWindow": 1e19}})", "hints.rejoinWindow: the value is too large."},
        {R"({"engine": {"probeStormWindow": -1e300}})", "engine.probeStormWindow: the value is too large."},
        {R"({"hints": {"windowStep": 0.5}})", "hints.windowStep: the step must be at least the engine interval (1 s)."},
        // Below a tenth of a second whatever the interval allows.
        {R"({"engine": {"interval": 1e-9}, "hints": {"windowStep": 1e-9}})",
         "hints.windowStep: the step must be at least 0.1 s, not 1e-09 s."},
        {R"({"engine": {"interval": 1e-9}, "hints": {"windowStep": 0.05}})",
         "hints.windowStep: the step must be at least 0.1 s, not 0.05 s."},
        {R"({"hints": {"windowStep": 0.05}})", "hints.windowStep: the step must be at least 0.1 s, not 0.05 s."},
        // Out of their sensible range: a judged window's length and step above 0 and at most a
        // day, counts at least 1.
        {R"({"hints": {"windowLength": -20}})",
         "hints.windowLength: the window length must be above 0 s and at most a day (86400 s), not -20 s."},
        {R"({"hints": {"windowLength": 0}})",
         "hints.windowLength: the window length must be above 0 s and at most a day (86400 s), not 0 s."},
        {R"({"hints": {"windowLength": 1e308}})",
         "hints.windowLength: the window length must be above 0 s and at most a day (86400 s), not 1e+308 s."},
        {R"({"hints": {"windowStep": 1e308}})",
         "hints.windowStep: the step must be above 0 s and at most a day (86400 s), not 1e+308 s."},
        {R"({"hints": {"windowStep": 0}})",
         "hints.windowStep: the step must be above 0 s and at most a day (86400 s), not 0 s."},
        {R"({"engine": {"probeStormCount": -5}})", "engine.probeStormCount: the count must be at least 1, not -5."},
        {R"({"engine": {"minimumBlockAcks": 0}})", "engine.minimumBlockAcks: the count must be at least 1, not 0."},
        {R"({"hints": {"minimumBeacons": 0}})", "hints.minimumBeacons: the count must be at least 1, not 0."},
        {"12", "Parse error at line 1, column 1: the file holds a bare number, not a JSON object."},
        {R"("text")", "Parse error at line 1, column 1: the file holds a bare string, not a JSON object."},
        // An array was once the defaults with nothing said.
        {R"([{"hints": {"windowLength": 5}}])",
         "Parse error at line 1, column 1: the file holds a bare array, not a JSON object."},
        // Past the interval the defaults cannot stand in for the window either.
        {R"({"engine": {"interval": 30}, "hints": {"windowLength": 10, "windowStep": 40}})",
         "hints.windowLength: the window length must be at least the engine interval (30 s), not 10 s."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            Thresholds::merge(c.file);
            ADD_FAILURE() << "merged";
        } catch (const ThresholdsError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
    // The ends of the ranges are in them; a power and a speed are no counts.
    EXPECT_EQ(Thresholds::merge(R"({"engine": {"interval": 0.1}, "hints": {"windowStep": 0.1}})").hints.windowStep, 0.1);
    // A whole day is still allowed for both, and a step as long as its window is no contradiction.
    // The power of -3 passes because the minimum of 1 holds for counts.
    const auto ends = Thresholds::merge(
        R"({"hints": {"windowLength": 86400, "windowStep": 86400, "btmDeclinedImminent": 1, "powerCapabilityLow": -3}})");
    EXPECT_EQ(ends.hints.windowLength, 86400.0);
    EXPECT_EQ(ends.hints.windowStep, 86400.0);
    EXPECT_EQ(ends.hints.powerCapabilityLow, -3);
    // Covers an empty text, an unclosed brace, a trailing comma and a bare word on the second
    // line. Just the mention of a line and a column is required, so the parser's own wording may
    // vary.
    for (const char* broken : {"", "{", "{\"hints\": {\"baLow\": 0.9,}}", "\n  nope"}) {
        SCOPED_TRACE(broken);
        try {
            Thresholds::merge(broken);
            ADD_FAILURE() << "merged";
        } catch (const ThresholdsError& error) {
            EXPECT_NE(std::string(error.what()).find("line "), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("column "), std::string::npos) << error.what();
        }
    }
}

TEST(ThresholdsTest, LoadFromAFolderOnDisk) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/thresholds-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    // A missing file is the normal state without settings and equals the defaults, whereas a path
    // that exists but is a folder throws.
    EXPECT_EQ(Thresholds::load(folder / "missing.json"), Thresholds::defaults());
    EXPECT_THROW(Thresholds::load(folder), ThresholdsError);
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is loaded.
        std::ofstream(folder / "thresholds.json") << R"({"hints": {"slowRoam": 0.2}})";
    }
    EXPECT_EQ(Thresholds::load(folder / "thresholds.json").hints.slowRoam, 0.2);
    std::filesystem::remove_all(folder);

    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(Thresholds::fileURL(), "/cfg/Veltrane/thresholds.json");
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config under HOME.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(Thresholds::fileURL(), "/home/u/.config/Veltrane/thresholds.json");
    // Environment variables last as long as the process, so the relative value would otherwise be
    // seen by tests that run later.
    unsetenv("XDG_CONFIG_HOME");
}

// Whatever stands in the file's place, the load neither waits for it nor reads it into memory: it
// fails at once with the reason alone, which the caller puts after the file's path. Each row in a
// child of its own, under a cap on its memory and a time limit.
TEST(ThresholdsTest, AnythingButARegularFileIsRefusedAtOnce) {
    char pattern[] = "/tmp/thresholds-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const auto file = folder / "thresholds.json";
    for (const auto& outside : testkit::outsideFiles()) {
        SCOPED_TRACE(outside.name);
        // Every row builds its object at the same path, so the previous one has to go first. On
        // the first pass nothing is there, which remove reports without throwing.
        std::filesystem::remove(file);
        // An empty string means the object was made. Otherwise it holds why this machine cannot
        // make it, and the row is printed as skipped instead of failing.
        if (const auto why = outside.make(file, FileKind::thresholdsFile.largest); !why.empty()) {
            std::cout << "[ skipped  ] " << outside.name << ": " << why << "\n";
            continue;
        }
        // The child hands back one string: the error's text, or "loaded", which then fails the
        // check of the beginning below.
        const auto told = testkit::inBoundedChild([&]() -> std::string {
            try {
                (void)Thresholds::load(file);
            } catch (const ThresholdsError& error) {
                return error.what();
            }
            return "loaded";
        });
        // A child that did not return has no message to compare, so the failure is recorded and
        // the next row goes on.
        if (!told.returned) {
            ADD_FAILURE() << told.text();
            continue;
        }
        // Compares just the beginning, so more detail may follow the reason.
        EXPECT_TRUE(told.said.starts_with("The file cannot be read: " + outside.reason)) << told.said;
        EXPECT_EQ(told.said.find("thresholds.json"), std::string::npos) << "the caller names the file: " << told.said;
    }
    std::filesystem::remove_all(folder);
}

// A value that cannot mean what it says is named and keeps its default; the rest of the file holds.
TEST(ThresholdsTest, ContradictionsAreNamedAndTheRestIsUsed) {
    // Each row expects the length, the step, one share and the offsets together, so it also shows
    // that refusing one value leaves its neighbours as the file set them.
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> notices;
        double windowLength, windowStep, baLow;
        std::map<std::string, double> rssiOffset;
    };
    // When length and step disagree, the notice goes to the value the file set: a step of 60
    // against the default window of 20 loses the step, a window of 3 against the default step of 5
    // loses the window. With both set, as in 5 and 60, the step gives way, and its default of 5
    // just fits the window. A refused offset is dropped from the map, while the other bands keep
    // theirs.
    const std::vector<Case> cases = {
        {"clean", R"({"hints": {"windowLength": 30, "windowStep": 10}})", {}, 30, 10, 0.9, {}},
        {"misspelt keys are named", R"({"hints": {"radiusSlwo": 3, "baLow": 0.8}, "zeta": 1})",
         {"Not known, so not used: hints.radiusSlwo, zeta."}, 20, 5, 0.8, {}},
        {"a window no frame fits", R"({"hints": {"windowLength": 1e-300, "baLow": 0.8}})",
         {"hints.windowLength: 1e-300 s is shorter than the engine interval (1 s); the default 20 is used."}, 20, 5, 0.8,
         {}},
        {"a window shorter than a longer interval", R"({"engine": {"interval": 2}, "hints": {"windowLength": 1.5}})",
         {"hints.windowLength: 1.5 s is shorter than the engine interval (2 s); the default 20 is used."}, 20, 5, 0.9, {}},
        {"a step longer than the window", R"({"hints": {"windowLength": 5, "windowStep": 60}})",
         {"hints.windowStep: a step of 60 s is longer than the window (5 s); the default 5 is used."}, 5, 5, 0.9, {}},
        {"a window shorter than the default step", R"({"hints": {"windowLength": 3}})",
         {"hints.windowLength: a window of 3 s is shorter than the step (5 s); the default 20 is used."}, 20, 5, 0.9, {}},
        {"a step longer than the default window", R"({"hints": {"windowStep": 60}})",
         {"hints.windowStep: a step of 60 s is longer than the window (20 s); the default 5 is used."}, 20, 5, 0.9, {}},
        {"a step equal to the window", R"({"hints": {"windowLength": 8, "windowStep": 8}})", {}, 8, 8, 0.9, {}},
        {"a share below 0", R"({"hints": {"baLow": -5, "windowLength": 30}})",
         {"hints.baLow: a share is within 0 and 1, not -5; the default 0.9 is used."}, 30, 5, 0.9, {}},
        {"a share far above 1", R"({"hints": {"baLow": 1e308}})",
         {"hints.baLow: a share is within 0 and 1, not 1e+308; the default 0.9 is used."}, 20, 5, 0.9, {}},
        {"the ends of a share", R"({"hints": {"baLow": 0, "baGood": 1}})", {}, 20, 5, 0, {}},
        {"an offset past the scale", R"({"engine": {"rssiOffset": {"5": 1e308, "2.4": -3}}})",
         {"engine.rssiOffset.5: an offset is at most 100 dB either way, not 1e+308 dB; no offset is used for it."}, 20, 5,
         0.9, {{"2.4", -3}}},
        {"the ends of an offset", R"({"engine": {"rssiOffset": {"5": 100, "6": -100}}})", {}, 20, 5, 0.9,
         {{"5", 100}, {"6", -100}}},
        {"unknown keys come first, then each refusal",
         R"({"hints": {"qbssBusy": 2, "windowStep": 60, "nope": 1}, "engine": {"rssiOffset": {"6": -500}}})",
         {"Not known, so not used: hints.nope.", "hints.qbssBusy: a share is within 0 and 1, not 2; the default 0.8 is used.",
          "hints.windowStep: a step of 60 s is longer than the window (20 s); the default 5 is used.",
          "engine.rssiOffset.6: an offset is at most 100 dB either way, not -500 dB; no offset is used for it."},
         20, 5, 0.9, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = Thresholds::merge(c.file);
        // Order counts here: one notice gathers all unknown keys and comes first, then one for
        // each refused value.
        EXPECT_EQ(t.notices, c.notices);
        EXPECT_EQ(t.hints.windowLength, c.windowLength);
        EXPECT_EQ(t.hints.windowStep, c.windowStep);
        EXPECT_EQ(t.hints.baLow, c.baLow);
        EXPECT_EQ(t.engine.rssiOffset, c.rssiOffset);
    }
}

// Damaged files end in a value or a ThresholdsError, never anything else.
TEST(ThresholdsTest, DamagedFilesGiveAValueOrTheError) {
    // Touches both sections, a nested map, a fraction and whole numbers, so that the damage can
    // hit different readers.
    const std::string good = R"({"engine": {"interval": 2, "rssiOffset": {"5": 3}}, "hints": {"baLow": 0.8, "minimumRTS": 30}})";
    // A fixed seed, so that a failing round comes up again on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string text = good;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) text[random() % text.size()] = static_cast<char>(random() % 256);
        if (random() % 4 == 0) text.resize(random() % text.size());
        try {
            // The raw bytes go straight in, so broken syntax has to surface as a ThresholdsError
            // too. Any other exception leaves the loop and fails the test.
            Thresholds::merge(text);
        } catch (const ThresholdsError&) {
        }
    }
}
