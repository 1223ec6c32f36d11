/*
 * Pins the exact shell text that command values turn into, and the reading of the hop lines a
 * sweep prints. The command tests go from a typed value through its shell line, with and without a
 * session, down to the quoting of single arguments. Equality and hashing are tested as well, since
 * commands serve as keys of an unordered map. The last test goes the other way, from a printed
 * line to a hop value.
 */
#include "sensor/SensorCommand.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unordered_map>

namespace veltrane {
namespace {

using C = SensorCommand;

// The directory swap runs only after the install command succeeds. Its steps are chained, so the
// staged directory is not moved in if setting the old one aside failed, and a first install
// without a veltrane directory skips that step. The closing "|| true" makes the exit status that
// of the install command, whatever happens in the swap.
const std::string install =
    " install veltrane.stage && { rm -rf veltrane.old && { [ ! -e veltrane ] || mv veltrane veltrane.old; }"
    " && mv veltrane.stage veltrane && rm -rf veltrane.old || true; }";

TEST(SensorCommandTest, ShellLinesWithAndWithoutASession) {
    struct Case {
        SensorCommand command;
        std::string withoutSession;
        std::string withSession; ///< session "20250101-120000-00ff"
    };
    // P and S are the two prefixes of commands that change the radios or the sensor. Rows that use
    // neither print the same line with or without a session.
    const std::string P = "sudo veltrane-radio";
    const std::string S = "sudo veltrane-radio -s '20250101-120000-00ff'";
    // Claim, release and the record commands carry a session as their own argument, so the link's
    // session does not add -s to them. Optional parts vanish from the text when absent: a sweep
    // channel prints as 2412, 5180/80 or 5955/160/6025. The RecordStart row lists capB first but
    // expects capA first, since the filters sit in a map sorted by radio.
    const Case cases[] = {
        {C::RadioUp{}, P + " up", S + " up"},
        {C::RadioUp{Radio::capB}, P + " up capB", S + " up capB"},
        {C::Tune{Radio::capA, 5180, 80, std::nullopt}, P + " tune capA 5180 80", S + " tune capA 5180 80"},
        {C::Tune{Radio::capB, 5955, 160, 6025}, P + " tune capB 5955 160 6025", S + " tune capB 5955 160 6025"},
        {C::RadioStatus{}, "veltrane-radio status", "veltrane-radio status"},
        {C::RadioStatus{Radio::capA}, "veltrane-radio status capA", "veltrane-radio status capA"},
        {C::Sweep{Radio::capA, 250, {{2412, {}, {}}, {5180, 80, {}}, {5955, 160, 6025}}, std::nullopt},
         P + " sweep capA 250 2412 5180/80 5955/160/6025", S + " sweep capA 250 2412 5180/80 5955/160/6025"},
        {C::Sweep{Radio::capB, 100, {{2437, 20, {}}}, 3}, P + " sweep capB 100 2437/20 --rounds 3",
         S + " sweep capB 100 2437/20 --rounds 3"},
        {C::Survey{{2412, 5180}, std::nullopt}, P + " survey 2412 5180", S + " survey 2412 5180"},
        {C::Survey{{5500}, 2}, P + " survey 5500 --rounds 2", S + " survey 5500 --rounds 2"},
        {C::Channels{"6-psc"}, "veltrane-radio channels '6-psc'", "veltrane-radio channels '6-psc'"},
        {C::Claim{{"sess", "my-mac", false}}, "sudo veltrane-radio claim 'sess' 'my-mac'",
         "sudo veltrane-radio claim 'sess' 'my-mac'"},
        {C::Claim{{"sess", "my-mac", true}}, "sudo veltrane-radio claim --take-over 'sess' 'my-mac'",
         "sudo veltrane-radio claim --take-over 'sess' 'my-mac'"},
        {C::Release{"sess"}, "sudo veltrane-radio release 'sess'", "sudo veltrane-radio release 'sess'"},
        {C::RecordStart{"sess", {{Radio::capB, "type mgt"}, {Radio::capA, "wlan addr 02:00:00:00:00:01"}}},
         "sudo veltrane-radio record start 'sess' capA 'wlan addr 02:00:00:00:00:01' capB 'type mgt'",
         "sudo veltrane-radio record start 'sess' capA 'wlan addr 02:00:00:00:00:01' capB 'type mgt'"},
        {C::RecordArm{"sess", {}}, "sudo veltrane-radio record arm 'sess'", "sudo veltrane-radio record arm 'sess'"},
        {C::RecordArm{"sess", {{Radio::capB, "x"}}}, "sudo veltrane-radio record arm 'sess' capB 'x'",
         "sudo veltrane-radio record arm 'sess' capB 'x'"},
        {C::RecordStop{"sess"}, "sudo veltrane-radio record stop 'sess'", "sudo veltrane-radio record stop 'sess'"},
        {C::RecordList{"sess"}, "veltrane-radio record list 'sess'", "veltrane-radio record list 'sess'"},
        {C::RecordFetch{"sess", "capA-1.pcap"}, "veltrane-radio record fetch 'sess' 'capA-1.pcap'",
         "veltrane-radio record fetch 'sess' 'capA-1.pcap'"},
        {C::RecordRemove{"sess", {}}, "sudo veltrane-radio record remove 'sess'",
         "sudo veltrane-radio record remove 'sess'"},
        {C::RecordRemove{"sess", {"capA-1.pcap", "record.log"}},
         "sudo veltrane-radio record remove 'sess' 'capA-1.pcap' 'record.log'",
         "sudo veltrane-radio record remove 'sess' 'capA-1.pcap' 'record.log'"},
        {C::UsbReset{}, P + " usb-reset", S + " usb-reset"},
        {C::PowerOff{}, P + " poweroff", S + " poweroff"},
        {C::Reboot{}, P + " reboot", S + " reboot"},
        {C::Clock{}, "date +%s.%N", "date +%s.%N"},
        {C::Holder{}, "veltrane-radio holder", "veltrane-radio holder"},
        {C::StageSources{}, "rm -rf veltrane.stage && mkdir veltrane.stage && tar -xzmf - -C veltrane.stage",
         "rm -rf veltrane.stage && mkdir veltrane.stage && tar -xzmf - -C veltrane.stage"},
        {C::BuildStaged{}, "make -s -C veltrane.stage/veltrane-cap", "make -s -C veltrane.stage/veltrane-cap"},
        {C::InstallStaged{}, P + install, S + install},
        {C::RecordSessions{}, "veltrane-radio record list", "veltrane-radio record list"},
    };
    // Collects the variant index of the commands tried, so repeated rows for one alternative count
    // once.
    std::set<std::size_t> casesSeen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withoutSession);
        casesSeen.insert(c.command.value.index());
        EXPECT_EQ(shellLine(c.command), c.withoutSession);
        EXPECT_EQ(shellLine(c.command, "20250101-120000-00ff"), c.withSession);
    }
    // A new alternative in the variant raises the expected size, and this fails until the table
    // has a row for it.
    EXPECT_EQ(casesSeen.size(), std::variant_size_v<SensorCommand::Value>) << "every case has a line above";
}

TEST(SensorCommandTest, CaptureLine) {
    // The && starts the capture only if the holder query succeeds. The query's output is
    // discarded, so it cannot mix with the captured data on standard output, and exec lets the
    // capture program replace the shell.
    EXPECT_EQ(captureLine(Radio::capA, "type mgt or wlan addr 02:00:00:00:00:01"),
              "veltrane-radio holder >/dev/null && exec veltrane-cap -i capA -f 'type mgt or wlan addr 02:00:00:00:00:01'");
    // An empty filter still has to reach -f as an argument of its own, hence the pair of quotes.
    // The session goes through the same quoting as the filter.
    EXPECT_EQ(captureLine(Radio::capB, "", "s'1"),
              "veltrane-radio -s 's'\\''1' holder >/dev/null && exec veltrane-cap -i capB -f ''");
}

TEST(SensorCommandTest, QuotedWrapsAndEscapesSingleQuotes) {
    // Without the quotes an empty argument would disappear from the command line and shift those
    // after it.
    EXPECT_EQ(quoted(""), "''");
    EXPECT_EQ(quoted("plain"), "'plain'");
    // A single quote cannot be escaped inside single quotes, so the text closes the quote, adds an
    // escaped one and opens again: it's becomes 'it'\''s'.
    EXPECT_EQ(quoted("it's"), "'it'\\''s'");
    EXPECT_EQ(quoted("''"), "''\\'''\\'''");
}

TEST(SensorCommandTest, EqualityAndHashCoverEveryArgument) {
    // Neighbouring entries mostly differ in one argument. An absent width and an explicit 20 are
    // different commands, and so are RecordArm and RecordStart with the same session and filters.
    const std::vector<SensorCommand> distinct = {
        C::Tune{Radio::capA, 5180, 80, std::nullopt},
        C::Tune{Radio::capA, 5180, 80, 5210},
        C::Tune{Radio::capB, 5180, 80, std::nullopt},
        C::RecordArm{"s", {}},
        C::RecordArm{"s", {{Radio::capA, "x"}}},
        C::RecordStart{"s", {{Radio::capA, "x"}}},
        C::Claim{{"s", "h", false}},
        C::Claim{{"s", "h", true}},
        C::Claim{{"s", "h2", false}},
        C::Sweep{Radio::capA, 100, {{5180, {}, {}}}, std::nullopt},
        C::Sweep{Radio::capA, 100, {{5180, 20, {}}}, std::nullopt},
        C::Sweep{Radio::capA, 100, {{5180, {}, {}}}, 1},
        C::RadioUp{},
        C::RadioUp{Radio::capA},
        C::Holder{},
        C::Clock{},
    };
    // emplace refuses a key that equals an earlier one, so two commands wrongly taken as equal
    // would leave the table smaller than the list.
    std::unordered_map<SensorCommand, int> table;
    for (std::size_t i = 0; i < distinct.size(); ++i) table.emplace(distinct[i], static_cast<int>(i));
    ASSERT_EQ(table.size(), distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        const SensorCommand copy = distinct[i];
        EXPECT_EQ(copy, distinct[i]);
        // Equal commands must hash alike or a lookup would miss them. Different commands may share
        // a hash, so that is not tested.
        EXPECT_EQ(std::hash<SensorCommand>{}(copy), std::hash<SensorCommand>{}(distinct[i]));
        EXPECT_EQ(table.at(copy), static_cast<int>(i));
    }
    // Filter maps compare as maps, whatever order they were built in.
    std::map<Radio, std::string> ab{{Radio::capA, "a"}, {Radio::capB, "b"}};
    // Filled with capB first, the reverse of ab.
    std::map<Radio, std::string> ba;
    ba.emplace(Radio::capB, "b");
    ba.emplace(Radio::capA, "a");
    EXPECT_EQ(SensorCommand(C::RecordStart{"s", ab}), SensorCommand(C::RecordStart{"s", ba}));
}

TEST(SweepHopTest, Parse) {
    struct Case {
        const char* line;
        std::optional<SweepHop> expected;
    };
    // The word hop and a readable frequency are required; other fields fall back to nullopt. A hop
    // counts as ok unless the line says ok=0, so both a missing flag and "yes" give true. The
    // number must be readable as a whole and fit: 51x0 is not taken as 51, and 99999999999 exceeds
    // a 32-bit int. Underscores in the error text are kept as they come.
    const Case cases[] = {
        {"hop role=capA freq=5180 width=80 center1=5210 ok=1 ts=1760000000.123",
         SweepHop{Radio::capA, 5180, 80, 5210, true, std::nullopt, 1760000000.123}},
        {"hop role=capB freq=5955 width=20 center1=5955 ok=0 error=Device_or_resource_busy ts=1.5",
         SweepHop{Radio::capB, 5955, 20, 5955, false, "Device_or_resource_busy", 1.5}},
        {"hop role=capC freq=2412", SweepHop{std::nullopt, 2412, {}, {}, true, {}, {}}},
        {"hop freq=2412 width=wide center1= ok=yes ts=now", SweepHop{std::nullopt, 2412, {}, {}, true, {}, {}}},
        {"hop role=capA width=20 ok=1", std::nullopt},
        {"hop role=capA freq=51x0", std::nullopt},
        {"hop freq=99999999999", std::nullopt},
        {"sweep state=start role=capA", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SweepHop::parse(c.line), c.expected);
    }
}

} // namespace
} // namespace veltrane
