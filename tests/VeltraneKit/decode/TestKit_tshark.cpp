// The capture builder of tests/kit checked against the pinned tshark: every field built must read
// back as built, so that fixtures made with the kit say what their authors think they say.

#include "kit/TestKit.hpp"

#include "decode/TsharkLocation.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace veltrane::testkit {
namespace {

// Builds captures with the kit, has tshark decode them and compares the printed field values with
// those that went in. Most tests fill a list of Case and call check(), which puts the packets into
// one pcap and asks for the union of the expected fields; read() writes the file, calls
// runTshark() and splits its output into one map per frame, keyed by field name. TsharkRun brings
// back the exit code and the whole standard output; a status of -1 means that the child did not
// start or did not exit normally. The fixture finds tshark and makes a temporary directory before
// a test body and removes the directory after it, and the tests are skipped when no tshark is
// found. The layout test calls read() itself, because there the container changes and not only the
// frame.
struct TsharkRun {
    int status = -1;
    std::string out;
};

// Runs tshark with `arguments`, its standard output collected, standard error written to `errorFile`.
TsharkRun runTshark(const std::string& path, const std::vector<std::string>& arguments, const std::string& errorFile)
{
    // The texts are complete before any pointer to them is taken: a later push_back could move the
    // strings and leave the pointers in `env` dangling. `argText` and `argv` follow the same
    // order.
    std::vector<std::string> envText;
    for (const auto& [k, v] : tsharkEnvironment())
        envText.push_back(k + "=" + v);
    std::vector<char*> env;
    for (auto& e : envText)
        env.push_back(e.data());
    // posix_spawn gets no counts, so both pointer arrays must end with a null.
    env.push_back(nullptr);
    // The first argument is the program's own name, here its path; the caller's arguments follow
    // it.
    std::vector<std::string> argText{path};
    argText.insert(argText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec keeps both pipe ends from leaking into the child. The copy that the file
    // action below makes as descriptor 1 does not inherit that flag, so the child still has its
    // standard output.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Standard error goes to a file and not to a second pipe, so there is only one pipe to drain
    // and the child cannot block on a full error pipe. O_TRUNC drops the messages of an earlier
    // run in the same directory.
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // The path is used as it stands, without a search of PATH, and the child sees only the
    // variables of tsharkEnvironment(), not those of the test process.
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end before it reads: while it is open, read() never
    // reports the end of the output and the loop below would wait forever.
    close(fds[1]);
    TsharkRun run;
    // Nothing was started, so there is no child to wait for; only the read end is left to close,
    // and status keeps its -1.
    if (rc != 0) {
        close(fds[0]);
        return run;
    }
    char buffer[65536];
    // The output is drained before waitpid(). In the other order, a child that writes more than
    // the pipe holds would block while the parent waits for it to exit.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    // Collects the child so that it does not stay behind as a zombie, and fetches the status that
    // the next line unpacks. A child ended by a signal has no exit code and gives -1.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Keeps empty parts, because a column's position tells which field it belongs to: "a", tab, tab,
// "b" split at tabs gives "a", "" and "b". There is one part more than there are separators, so an
// empty text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    // The rest after the last separator, which is empty when the text ends with one. Output that
    // ends in a newline therefore yields a last empty line, which read() skips.
    parts.push_back(text.substr(start));
    return parts;
}

// One frame of a capture and the tshark field values it must show (exact texts as tshark prints
// them with occurrence=a and aggregator=",").
struct Case {
    // Shown by SCOPED_TRACE in a failure, to tell which frame of the shared capture went wrong.
    std::string name;
    // The packet as it goes into the file, radiotap header included: a pcap has one link type for
    // all its packets, so cases in one list cannot mix them.
    Bytes packet;
    // Field name to printed text. An empty text is a check too: it says that tshark must not show
    // the field for this frame. Fields that only other cases name are not compared for this one.
    std::map<std::string, std::string> expected;
};

// Finds tshark and gives a test its scratch directory, and holds the two steps that the tests
// build on: read() for a finished capture, check() for a list of cases.
class TestKitTshark : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp() and keeps the test body from running, so the bodies can
        // rely on tshark_ and dir_ being set.
        auto found = locateTshark();
        if (!found)
            GTEST_SKIP() << "the pinned tshark is not installed (tools/tshark-bundle installs it)";
        tshark_ = *found;
        // The process id keeps test processes that run at the same time out of each other's files.
        // Tests within one process run one after another and can reuse the name.
        dir_ = std::filesystem::temp_directory_path() / ("veltrane-testkit-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override
    {
        // TearDown() also runs after a skip, when dir_ was never set; the directory is removed
        // only if SetUp() got that far.
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }

    // The fields of every frame of `capture`, one row per frame.
    std::vector<std::map<std::string, std::string>> read(const Bytes& capture, const std::vector<std::string>& fields,
                                                         const std::vector<std::string>& options = {})
    {
        // The same name serves pcap and pcapng, since tshark tells the format from the content.
        // Another read() in the same test writes to this path again, so the file holds only the
        // latest capture.
        auto file = dir_ / "capture";
        writeFile(file, capture);
        // -n turns name resolution off, so that addresses are printed as numbers and the expected
        // texts do not depend on the machine's name tables.
        std::vector<std::string> args{"-n", "-r", file.string()};
        args.insert(args.end(), options.begin(), options.end());
        // These settings fix the text that the expectations are written against: a tab between
        // columns, all occurrences of a repeated field joined by commas, no quotes. Two chains
        // after an overall signal thus print as "-40,-42,-41". The split at tabs below depends on
        // the first of them.
        for (const char* e : {"separator=/t", "occurrence=a", "aggregator=,", "quote=n"}) {
            args.push_back("-E");
            args.push_back(e);
        }
        args.push_back("-T");
        args.push_back("fields");
        // tshark prints the columns in the order of the -e options, which is what lets the loop
        // below pair column i with fields[i].
        for (const auto& f : fields) {
            args.push_back("-e");
            args.push_back(f);
        }
        auto errors = dir_ / "stderr";
        auto run = runTshark(tshark_, args, errors.string());
        std::ifstream errorText(errors);
        // The text of standard error is put into the message because tshark explains there why it
        // refused, for example a field name it does not know. This is EXPECT and not ASSERT
        // because a fatal assertion needs a function that returns void.
        EXPECT_EQ(run.status, 0) << "tshark failed: " << std::string(std::istreambuf_iterator<char>(errorText), {});
        std::vector<std::map<std::string, std::string>> rows;
        for (const auto& line : split(run.out, '\n')) {
            // Skips the empty piece after the final newline. A frame that lacks the only field
            // asked for also prints an empty line and gives no row, so a query should name at
            // least one field that the frames have, or two fields.
            if (line.empty())
                continue;
            auto columns = split(line, '\t');
            // Columns are counted as well as read: a mismatch is reported here, and the loop's
            // double bound then keeps it from indexing past the shorter list.
            EXPECT_EQ(columns.size(), fields.size());
            std::map<std::string, std::string> row;
            for (std::size_t i = 0; i < fields.size() && i < columns.size(); ++i)
                row[fields[i]] = columns[i];
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Builds one radiotap pcap of all cases and checks each frame's expected fields.
    void check(const std::vector<Case>& cases, const std::vector<std::string>& options = {},
               PcapWriter::Options pcapOptions = {})
    {
        // All cases share one capture and so one tshark run; row i belongs to case i because
        // tshark prints frames in file order.
        PcapWriter pcap(pcapOptions);
        std::set<std::string> names;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // One second between frames gives them distinct, rising times: case 0 is at 1700000000
            // and case 2 at 1700000002.
            pcap.add(Timestamp{1'700'000'000 + static_cast<std::int64_t>(i), 0}, cases[i].packet);
            // The set merges the names that several cases use, so each field is asked for once and
            // gives one column.
            for (const auto& [field, value] : cases[i].expected)
                names.insert(field);
        }
        std::vector<std::string> fields(names.begin(), names.end());
        auto rows = read(pcap.bytes(), fields, options);
        // Fatal, because the loop below indexes rows by case number. It ends check() only, which
        // is enough where check() is the last statement of a test.
        ASSERT_EQ(rows.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            // The field is named in the message, since the two compared texts alone, such as "0"
            // and "1", would not tell which one differs.
            for (const auto& [field, value] : cases[i].expected)
                EXPECT_EQ(rows[i][field], value) << field;
        }
    }

    // Path of the tshark program, as locateTshark() gave it; empty if the test was skipped.
    std::string tshark_;
    // Holds the capture and tshark's error text of the latest read().
    std::filesystem::path dir_;
};

// Three locally administered unicast addresses that differ in more than one byte, so that a swap
// of receiver, transmitter or BSSID shows up in the printed fields.
const MACAddress ap = mac("02:aa:00:00:00:01");
const MACAddress sta = mac("02:bb:00:00:00:02");
const MACAddress other = mac("02:cc:00:00:00:03");

// A radiotap header that only names the channel, for frames whose radio fields do not matter.
Bytes plain() { return Radiotap().channel(5180).bytes(); }

// Varies byte order, time resolution, link type, snaplen and container around two known frames,
// and checks times, lengths, type and transmitter. The type and transmitter show that the link
// type was written rightly, as a wrong one would make tshark parse the bytes as something else.
TEST_F(TestKitTshark, CaptureFilesInEveryLayoutReadBack)
{
    Bytes withRadiotap = Radiotap().channel(2412).bytes() + beacon(ap, {ssid("Lab")}).seq(7).bytes();
    Bytes bare = probeRequest(sta, {ssid("")}).seq(9).bytes();
    struct Layout {
        // Each list has one entry per frame of the capture, in file order. The number of times
        // sets the expected row count, and the other lists are read with the same index, so they
        // must be just as long.
        std::string name;
        Bytes capture;
        std::vector<std::string> times, lengths, capturedLengths, types, transmitters;
    };
    auto pcapOf = [&](PcapWriter::Options o, Timestamp t, const Bytes& packet) {
        return PcapWriter(o).add(t, packet).bytes();
    };
    // The nanoseconds have nine different digits, so a loss of resolution is visible: microsecond
    // files must print .123456000, cut off and not rounded up to .123457000, while nanosecond
    // files keep .123456789.
    Timestamp t{1'700'000'000, 123'456'789};
    PcapngWriter ng;
    auto ifRadiotap = ng.addInterface(LinkType::radiotap);
    // 9 is the interface's time resolution as a power of ten, thus nanoseconds. The radiotap
    // interface above names none and gets microseconds, so one instant prints in two ways within
    // the same file.
    auto ifBare = ng.addInterface(LinkType::ieee80211, 9);
    ng.add(ifRadiotap, t, withRadiotap).add(ifBare, t, bare);
    PcapngWriter ngBig(ByteOrder::big);
    // The top bit of a pcapng resolution makes it a power of two: 0x80 | 10 counts in units of
    // 1/1024 s. Half a second is exactly 512 such units, so .500000000 can be expected without a
    // rounding error.
    auto ifBinary = ngBig.addInterface(LinkType::ieee80211, 0x80 | 10);
    ngBig.add(ifBinary, Timestamp{1'700'000'000, 500'000'000}, bare);
    auto len = [](const Bytes& b) { return std::to_string(b.size()); };

    // In the snaplen case only 24 bytes are stored while frame.len keeps the full size. 24 bytes
    // are just the management header, so type and transmitter can still be read from the cut
    // frame.
    std::vector<Layout> layouts{
        {"pcap little-endian microseconds radiotap", pcapOf({}, t, withRadiotap), {"1700000000.123456000"},
         {len(withRadiotap)}, {len(withRadiotap)}, {"0x0008"}, {"02:aa:00:00:00:01"}},
        {"pcap big-endian microseconds 802.11",
         pcapOf({.linkType = LinkType::ieee80211, .byteOrder = ByteOrder::big}, t, bare), {"1700000000.123456000"},
         {len(bare)}, {len(bare)}, {"0x0004"}, {"02:bb:00:00:00:02"}},
        {"pcap little-endian nanoseconds", pcapOf({.nanosecond = true}, t, withRadiotap), {"1700000000.123456789"},
         {len(withRadiotap)}, {len(withRadiotap)}, {"0x0008"}, {"02:aa:00:00:00:01"}},
        {"pcap big-endian nanoseconds cut by the snaplen",
         pcapOf({.linkType = LinkType::ieee80211, .byteOrder = ByteOrder::big, .nanosecond = true, .snaplen = 24},
                t, bare),
         {"1700000000.123456789"}, {len(bare)}, {"24"}, {"0x0004"}, {"02:bb:00:00:00:02"}},
        {"pcapng two interfaces", ng.bytes(), {"1700000000.123456000", "1700000000.123456789"},
         {len(withRadiotap), len(bare)}, {len(withRadiotap), len(bare)}, {"0x0008", "0x0004"},
         {"02:aa:00:00:00:01", "02:bb:00:00:00:02"}},
        {"pcapng big-endian binary resolution", ngBig.bytes(), {"1700000000.500000000"}, {len(bare)}, {len(bare)},
         {"0x0004"}, {"02:bb:00:00:00:02"}},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        auto rows = read(layout.capture,
                         {"frame.time_epoch", "frame.len", "frame.cap_len", "wlan.fc.type_subtype", "wlan.ta"});
        // Stops before the loop indexes the layout's lists with a row number that they may not
        // have.
        ASSERT_EQ(rows.size(), layout.times.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]["frame.time_epoch"], layout.times[i]);
            EXPECT_EQ(rows[i]["frame.len"], layout.lengths[i]);
            EXPECT_EQ(rows[i]["frame.cap_len"], layout.capturedLengths[i]);
            EXPECT_EQ(rows[i]["wlan.fc.type_subtype"], layout.types[i]);
            EXPECT_EQ(rows[i]["wlan.ta"], layout.transmitters[i]);
        }
    }
}

// Feeds the radiotap builder with values that differ from one another where possible, so that a
// field written at the wrong offset or in the wrong order reads back as a different number.
TEST_F(TestKitTshark, RadiotapFieldsReadBack)
{
    // Most cases look only at the radiotap header, so a short ACK is enough as the frame behind
    // it.
    Bytes frame = ack(sta).bytes();
    // Some values change their form on the way. Rate 12 counts units of 500 kb/s and prints as 6.
    // The HT flags 0x05 are bandwidth 1 plus the short guard interval bit 0x04. L-SIG packs the
    // rate into the low 4 bits and the length above them, so 11 | 100 << 4 prints as 11 and 100.
    // The zero-length PSDU case has no frame after its header, since that is what the field
    // announces.
    std::vector<Case> cases{
        {"legacy fields with several chains",
         Radiotap()
                 .tsft(0x1122334455)
                 .flags(radiotap_flags::shortPreamble)
                 .rate(12)
                 .channel(5180)
                 .antennaSignal(-40)
                 .antennaNoise(-95)
                 .chain(0, -42)
                 .chain(1, -41)
                 .bytes()
             + frame,
         {{"radiotap.mactime", "73588229205"},
          {"radiotap.flags.preamble", "True"},
          {"radiotap.channel.freq", "5180"},
          {"radiotap.dbm_antsignal", "-40,-42,-41"},
          {"radiotap.dbm_antnoise", "-95"},
          {"radiotap.antenna", "0,1"},
          {"wlan_radio.data_rate", "6"}}},
        {"HT MCS and A-MPDU", Radiotap().channel(2437).mcs({0x07, 0x05, 7}).ampdu({4242, 0, 0}).bytes() + frame,
         {{"radiotap.channel.freq", "2437"},
          {"wlan_radio.11n.mcs_index", "7"},
          {"wlan_radio.11n.bandwidth", "1"},
          {"wlan_radio.11n.short_gi", "True"},
          {"radiotap.ampdu.reference", "4242"}}},
        {"VHT", Radiotap().channel(5500).vht(RadiotapVHT::singleUser(9, 2, 4, true)).bytes() + frame,
         {{"wlan_radio.11ac.mcs", "9"},
          {"wlan_radio.11ac.nss", "2"},
          {"wlan_radio.11ac.bandwidth", "4"},
          {"wlan_radio.11ac.short_gi", "True"}}},
        {"HE SU", Radiotap().channel(5955).he(RadiotapHE::make(0, 11, 3, 2, 2)).bytes() + frame,
         {{"radiotap.channel.freq", "5955"},
          {"radiotap.he.data_1.ppdu_format", "0x0000"},
          {"radiotap.he.data_3.data_mcs", "0x000b"},
          {"radiotap.he.data_5.data_bw_ru_allocation", "0x0003"},
          {"radiotap.he.data_5.gi", "0x0002"},
          {"radiotap.he.data_6.nsts", "0x0002"}}},
        {"HE MU with L-SIG and HE-MU",
         Radiotap()
                 .flags(0)
                 .channel(5180)
                 .he(RadiotapHE::make(2, 4, 1, 0, 1))
                 .heMu({.flags1 = 0x0113, .ruChannel1 = {0x61, 0, 0, 0}})
                 .lsig(0x0003, 11 | 100 << 4)
                 .bytes()
             + frame,
         {{"radiotap.he.data_1.ppdu_format", "0x0002"},
          {"radiotap.he.data_3.data_mcs", "0x0004"},
          {"radiotap.he_mu.sig_b_mcs", "0x0003"},
          {"radiotap.he_mu.chan1_rus_0_index", "97"},
          {"radiotap.l_sig.rate", "11"},
          {"radiotap.l_sig.length", "100"}}},
        {"EHT after chains", Radiotap()
                                     .channel(6115)
                                     .antennaSignal(-50)
                                     .chain(0, -51)
                                     .usig(RadiotapUSIG::eht(4, 1))
                                     .eht(RadiotapEHT::singleUser(1, 12, 13, 3))
                                     .bytes()
                                 + frame,
         {{"radiotap.dbm_antsignal", "-50,-51"},
          {"radiotap.u_sig.common.bw", "0x00000004"},
          {"radiotap.u_sig.value.ppdu_type_and_compression_mode", "0x00000001"},
          {"radiotap.eht.data_0.gi", "1"},
          {"radiotap.eht.user_info.mcs", "0x0000000d"},
          {"radiotap.eht.user_info.nss", "0x00000003"}}},
        {"zero-length PSDU", Radiotap().channel(5180).zeroLengthPSDU(1).bytes(), {{"radiotap.0_len_psdu.type", "0x01"}}},
    };
    check(cases);
}

// Checks that packet() keeps the trailing checksum and the radiotap flags in step, and leaves
// flags alone that the caller had set.
TEST_F(TestKitTshark, FrameCheckSequenceIsRightOrDeliberatelyWrong)
{
    // The short-preamble bit is set beforehand to show that packet() adds its FCS bits to the
    // Flags field and does not replace it; the good and the bad case both expect the preamble
    // still to be True.
    Radiotap rt = Radiotap().flags(radiotap_flags::shortPreamble).channel(5180);
    Frame frame = qosNull(Direction::toAP, sta, ap, 3);
    // The last two cases differ in what the header says: with a Flags field the FCS flag reads
    // False, without one it prints nothing. Neither has a checksum status, although tshark is told
    // to verify.
    std::vector<Case> cases{
        {"good", packet(rt, frame, Fcs::good),
         {{"wlan.fcs.status", "1"}, {"radiotap.flags.fcs", "True"}, {"radiotap.flags.badfcs", "False"},
          {"radiotap.flags.preamble", "True"}}},
        {"bad", packet(rt, frame, Fcs::bad),
         {{"wlan.fcs.status", "0"}, {"radiotap.flags.fcs", "True"}, {"radiotap.flags.badfcs", "True"},
          {"radiotap.flags.preamble", "True"}}},
        {"absent", packet(rt, frame), {{"wlan.fcs.status", ""}, {"radiotap.flags.fcs", "False"}}},
        {"absent without a Flags field", packet(Radiotap().channel(5180), frame),
         {{"wlan.fcs.status", ""}, {"radiotap.flags.fcs", ""}}},
    };
    // tshark has to be told to verify checksums; otherwise it would not report the 1 for a good
    // and the 0 for a bad one that the cases expect.
    check(cases, {"-o", "wlan.check_fcs:TRUE", "-o", "wlan.check_checksum:TRUE"});
}

// Covers the parts of the MAC header that move other parts when present, such as QoS Control, HT
// Control and the fourth address, and the control frames, whose layouts differ by subtype.
TEST_F(TestKitTshark, HeadersAndControlFramesReadBack)
{
    // 4095 is the largest 12-bit sequence number, and fragment 3 shares its 16-bit field, so an
    // overlap of the two would change one of the printed values. The order bit is not set by name
    // here: it is expected because ht() adds an HT Control field, which that bit announces.
    Frame data = qosData(Direction::fromAP, sta, ap, {.tid = 6, .ackPolicy = 1, .amsduPresent = true},
                         amsdu({{sta, other, llcSnap(0x88B5, "one")}, {sta, other, llcSnap(0x88B5, "second")}}))
                     .seq(4095, 3)
                     .dur(44)
                     .retry()
                     .moreData()
                     .ht(heOperatingModeControl(1, 2));
    // With both DS bits set, address 3 is the destination and the source moves to address 4. The
    // three addresses below are thus receiver, transmitter and destination, and tshark would look
    // for no fourth one if either bit were missing.
    Frame wds = Frame(FrameType::data, dataSub::data).toDS().fromDS().seq(12);
    wds.addresses = {ap, other, sta};
    wds.address4 = mac("02:dd:00:00:00:04");
    // Some texts come from the frame's structure. The A-MSDU prints its destination three times,
    // once from the header and once per subframe. The bandwidth-signalling RTS sets the group bit
    // of the transmitter, turning 02 into 03. The second record of the multi-STA block ack is a
    // plain acknowledgement without sequence or bitmap, so three AIDs go with two of each. The EHT
    // trigger shows AID 2007 before the 7 that was asked for, and the HE and EHT cases each expect
    // the other's AID field to be empty.
    std::vector<Case> cases{
        {"QoS data from the AP carrying an A-MSDU", plain() + data.bytes(),
         {{"wlan.fc.type_subtype", "0x0028"},
          {"wlan.fc.retry", "True"},
          {"wlan.fc.moredata", "True"},
          {"wlan.fc.order", "True"},
          {"wlan.fc.pwrmgt", "False"},
          {"wlan.ra", "02:bb:00:00:00:02"},
          {"wlan.ta", "02:aa:00:00:00:01"},
          {"wlan.bssid", "02:aa:00:00:00:01"},
          {"wlan.seq", "4095"},
          {"wlan.frag", "3"},
          {"wlan.duration", "44"},
          {"wlan.qos.tid", "6"},
          {"wlan.qos.ack", "0x0001"},
          {"wlan.qos.amsdupresent", "True"},
          {"wlan.htc.he.a_control.ctrl_id", "1"},
          {"wlan.htc.he.a_control.om.rx_nss", "1"},
          {"wlan.htc.he.a_control.om.channel_width", "2"},
          {"wlan.da", "02:bb:00:00:00:02,02:bb:00:00:00:02,02:bb:00:00:00:02"}}},
        {"four-address data", plain() + wds.bytes(),
         {{"wlan.ra", "02:aa:00:00:00:01"}, {"wlan.ta", "02:cc:00:00:00:03"}, {"wlan.da", "02:bb:00:00:00:02"},
          {"wlan.sa", "02:dd:00:00:00:04"}, {"wlan.seq", "12"}}},
        {"null with power management", plain() + nullData(Direction::toAP, sta, ap).powerManagement().protect().bytes(),
         {{"wlan.fc.type_subtype", "0x0024"}, {"wlan.fc.pwrmgt", "True"}, {"wlan.fc.protected", "True"}}},
        {"bandwidth-signalling RTS", plain() + rts(ap, sta, 120, true).bytes(),
         {{"wlan.fc.type_subtype", "0x001b"}, {"wlan.ta", "03:bb:00:00:00:02"}, {"wlan.duration", "120"}}},
        {"CTS", plain() + cts(sta, 60).bytes(), {{"wlan.fc.type_subtype", "0x001c"}, {"wlan.ra", "02:bb:00:00:00:02"}}},
        {"block ack request", plain() + blockAckRequest(ap, sta, 5, 300).bytes(),
         {{"wlan.fc.type_subtype", "0x0018"}, {"wlan.ba.control.ba_type", "0x0002"}, {"wlan.ba.basic.tidinfo", "0x0005"},
          {"wlan.fixed.ssc.sequence", "300"}}},
        {"compressed block ack", plain() + blockAck(sta, ap, 3, 555, hex("ff0f000000000080")).bytes(),
         {{"wlan.ba.control.ba_type", "0x0002"}, {"wlan.ba.basic.tidinfo", "0x0003"},
          {"wlan.fixed.ssc.sequence", "555"}, {"wlan.ba.bm", "ff0f000000000080"}}},
        {"multi-STA block ack", plain() + multiStaBlockAck(broadcast, ap,
                                                            {{5, false, 0, 100, hex("ff00000000000000")},
                                                             {6, true, 14},
                                                             {7, false, 3, 200, hex("0f000000")}})
                                          .bytes(),
         {{"wlan.ba.control.ba_type", "0x000b"},
          {"wlan.ba.multi_sta.aid11", "0x0005,0x0006,0x0007"},
          {"wlan.ba.multi_sta.ack_type", "0x0000,0x0001,0x0000"},
          {"wlan.ba.multi_sta.tid", "0x0000,0x000e,0x0003"},
          {"wlan.fixed.ssc.sequence", "100,200"},
          {"wlan.ba.bm", "ff00000000000000,0f000000"}}},
        {"HE basic trigger", plain() + heBasicTrigger(broadcast, ap, {{.aid12 = 5}, {.aid12 = 9}}).bytes(),
         {{"wlan.fc.type_subtype", "0x0012"}, {"wlan.trigger.he.trigger_type", "0"},
          {"wlan.trigger.he.user_info.aid12", "0x0000000000000005,0x0000000000000009"},
          {"wlan.trigger.eht.user_info.aid12", ""}}},
        {"EHT basic trigger", plain() + ehtBasicTrigger(broadcast, ap, {{.aid12 = 7}}).bytes(),
         {{"wlan.trigger.eht.user_info.aid12", "2007,7"}, {"wlan.trigger.he.user_info.aid12", ""}}},
    };
    check(cases);
}

// Checks the fixed fields of management and action frames. For action frames the category and
// action codes are mostly compared too, as they decide how tshark reads all that follows.
TEST_F(TestKitTshark, ManagementFramesReadBack)
{
    // Receiver, transmitter and BSSID, in the order of the header's addresses; the two sets differ
    // by swapping the first two.
    MgmtAddresses toAP{ap, sta, ap};
    MgmtAddresses toSta{sta, ap, ap};
    // Used both in the BSS transition request and in the neighbour report response, which carry
    // the same element. The preference sits in a subelement, so reading back 200 also checks the
    // nesting.
    NeighborReport candidate{.bssid = other, .operatingClass = 128, .channel = 149, .subelements = {candidatePreference(200)}};
    // The same builder makes both kinds of association request: giving a current AP yields subtype
    // 2 and the extra address field. SSIDs print as hex bytes, "Lab" as 4c6162. The operating mode
    // byte is width code 2 plus (2 - 1) << 4 for two streams, 0x12, printed as 12.
    std::vector<Case> cases{
        {"authentication", plain() + authentication(toAP, {.algorithm = 0, .sequence = 2, .status = 17}).bytes(),
         {{"wlan.fc.type_subtype", "0x000b"}, {"wlan.fixed.auth.alg", "0"}, {"wlan.fixed.auth_seq", "0x0002"},
          {"wlan.fixed.status_code", "0x0011"}}},
        {"reassociation request",
         plain() + associationRequest(ap, sta, {.listenInterval = 5, .currentAP = other}, {ssid("Lab")}).bytes(),
         {{"wlan.fc.type_subtype", "0x0002"}, {"wlan.fixed.listen_ival", "0x0005"},
          {"wlan.fixed.current_ap", "02:cc:00:00:00:03"}, {"wlan.ssid", "4c6162"}}},
        {"association response", plain() + associationResponse(sta, ap, {.aid = 12}, {supportedRates({0x8C})}).bytes(),
         {{"wlan.fc.type_subtype", "0x0001"}, {"wlan.fixed.aid", "0x000c"}, {"wlan.fixed.status_code", "0x0000"}}},
        {"deauthentication", plain() + deauthentication(toSta, 7).bytes(),
         {{"wlan.fc.type_subtype", "0x000c"}, {"wlan.fixed.reason_code", "0x0007"}}},
        {"disassociation", plain() + disassociation(toAP, 8).bytes(),
         {{"wlan.fc.type_subtype", "0x000a"}, {"wlan.fixed.reason_code", "0x0008"}}},
        {"BSS transition request", plain() + bssTransitionRequest(toSta, {.dialogToken = 9, .candidates = {candidate}}).bytes(),
         {{"wlan.fixed.category_code", "10"}, {"wlan.fixed.action_code", "7"},
          {"wlan.nreport.bssid", "02:cc:00:00:00:03"}, {"wlan.nreport.channumber", "149"},
          {"wlan.nreport.subelem.bss_trn_can_pref", "200"}}},
        {"BSS transition response", plain() + bssTransitionResponse(toAP, {.status = 0, .targetBssid = other}).bytes(),
         {{"wlan.fixed.action_code", "8"}, {"wlan.fixed.bss_transition_status_code", "0"},
          {"wlan.fixed.bss_transition_target_bss", "02:cc:00:00:00:03"}}},
        {"neighbour report response", plain() + neighborReportResponse(toSta, 3, {candidate}).bytes(),
         {{"wlan.fixed.category_code", "5"}, {"wlan.fixed.action_code", "5"}, {"wlan.nreport.opeclass", "128"}}},
        {"SA Query", plain() + saQueryRequest(toAP, 0xBEEF).bytes(),
         {{"wlan.fixed.category_code", "8"}, {"wlan.fixed.action_code", "0"},
          {"wlan.fixed.transaction_id", "0xbeef"}}},
        {"FT request", plain() + ftRequest(toAP, sta, other, {mobilityDomain(0x4321)}).bytes(),
         {{"wlan.fixed.category_code", "6"}, {"wlan.fixed.action_code", "1"},
          {"wlan.fixed.sta_address", "02:bb:00:00:00:02"}, {"wlan.fixed.target_ap_address", "02:cc:00:00:00:03"},
          {"wlan.mobility_domain.mdid", "0x4321"}}},
        {"operating mode notification", plain() + operatingModeNotification(toAP, operatingModeField(2, 2)).bytes(),
         {{"wlan.vht.action", "2"}, {"wlan.vht.operation_mode_notification", "12"}}},
        {"HE compressed beamforming", plain() + heCompressedBeamforming(toAP, 0x1, hex("0102")).bytes(),
         {{"wlan.fixed.category_code", "30"}, {"wlan.he.action", "0"}}},
        {"VHT compressed beamforming", plain() + vhtCompressedBeamforming(toAP, 0x1, hex("0102")).bytes(),
         {{"wlan.fixed.category_code", "21"}, {"wlan.vht.action", "0"}}},
    };
    check(cases);
}

// Puts many elements into one beacon, so that lengths are checked along with values: an element
// with a wrong length would shift the elements behind it and spoil their fields.
TEST_F(TestKitTshark, ElementsReadBack)
{
    // The group management cipher is the last field of an RSN element and comes after the PMKID
    // list, so its type 6 reads back only if the two 16-byte PMKIDs and their count are written
    // properly.
    Rsn security{.akms = {suite::akmSae, suite::akmFtSae}, .capabilities = 0x00C0,
                 .pmkids = {Bytes(16, '\x01'), Bytes(16, '\x02')}, .groupManagementCipher = suite::bipCmac128};
    // The link ID of the element itself is 1 and that of the per-station profile is 2, so the two
    // fields cannot be mistaken for each other in the output.
    BasicMultiLink ml{.mldAddress = mac("02:ee:00:00:00:05"), .linkIDInfo = 1, .bssParametersChangeCount = 4,
                      .mldCapabilities = 0x0001,
                      .perSta = {{.linkID = 2, .staAddress = other, .beaconInterval = 100, .profile = Bytes("\x11\x04", 2)}}};
    // The low two bits of the 6 GHz control byte are the channel width, so 0x03 is expected as
    // width 3.
    HeOperation he{.bssColor = 0x2A, .sixGhz = He6GhzOperation{.primaryChannel = 37, .control = 0x03}};
    EhtOperation eht{.info = EhtOperationInfo{.control = 4, .ccfs0 = 47, .ccfs1 = 31}};
    // In the TIM, AID n is bit n % 8 of byte n / 8: AID 2 sets 0x04 in byte 0 and AID 17 sets 0x02
    // in byte 2, hence the bitmap 040002. The SSID "hidden" lies inside the Multiple BSSID element
    // and is printed as a second value after "Lab net". Not every element has an expected field,
    // but those without one must still leave the later ones, down to the vendor element, in place.
    Elements elements{
        ssid("Lab net"),
        supportedRates({0x8C, 0x12, 0x98, 0x24}),
        dsParameter(36),
        tim(timFor(1, 3, true, {2, 17})),
        country("DE", {{36, 4, 23}}),
        bssLoad(3, 40, 100),
        powerConstraint(3),
        rsn(security),
        mobilityDomain(0x1234),
        htCapabilities({}),
        htOperation({.primaryChannel = 36, .secondaryChannelOffset = 1, .anyChannelWidth = true}),
        vhtCapabilities({}),
        vhtOperation({.channelWidth = 1, .centerSegment0 = 42}),
        transmitPowerEnvelope(0x01, {40, 34}),
        heCapabilities({}),
        heOperation(he),
        muEdcaParameterSet(0, {MuAcParameters{0x08, 0x99, 5}, {0x28, 0x99, 5}, {0x48, 0x99, 5}, {0x68, 0x99, 5}}),
        ehtCapabilities({}),
        ehtOperation(eht),
        multiLink(ml),
        reducedNeighborReport({{.operatingClass = 131, .channel = 37,
                                .tbtts = {{.tbttOffset = 10, .bssid = other, .shortSsid = 0x12345678,
                                           .bssParameters = 0x40, .psd20MHz = 2}}}}),
        multipleBssid(3, {{nontransmittedBssidCapability(0x0411), ssid("hidden"), multipleBssidIndex(5, 3, 1),
                           nonInheritance({48}, {})}}),
        extendedCapabilities({19, 70}),
        rmEnabledCapabilities({0x72, 0, 0, 0, 0}),
        wmmParameter({}),
        vendorSpecific(0x001122, "\x01\x02"),
    };
    // AIDs 100 and 130 lie in bytes 12 and 16, so the bitmap drops the 12 empty bytes before them:
    // the offset field counts pairs of bytes and is 6, and 1000000004 remains. With no AID at all,
    // one zero byte is still sent. The two vendor OUIs print in decimal, 0x001122 as 4386. The
    // measurement byte 0x72 has bit 1 set and bit 0 clear, and both are checked.
    std::vector<Case> cases{
        {"beacon", plain() + beacon(ap, elements, {.interval = 102}).bytes(),
         {{"wlan.fixed.beacon", "102"},
          {"wlan.ssid", "4c6162206e6574,68696464656e"},
          {"wlan.supported_rates", "0x8c,0x12,0x98,0x24"},
          {"wlan.ds.current_channel", "36"},
          {"wlan.tim.dtim_count", "1"},
          {"wlan.tim.dtim_period", "3"},
          {"wlan.tim.bmapctl.multicast", "True"},
          {"wlan.tim.bmapctl.offset", "0x00"},
          {"wlan.tim.partial_virtual_bitmap", "040002"},
          {"wlan.country_info.code", "DE"},
          {"wlan.qbss.scount", "3"},
          {"wlan.qbss.cu", "40"},
          {"wlan.powercon.local", "3"},
          {"wlan.rsn.akms.type", "8,9"},
          {"wlan.rsn.pmkid.count", "2"},
          {"wlan.rsn.gmcs.type", "6"},
          {"wlan.mobility_domain.mdid", "0x1234"},
          {"wlan.ht.info.primarychannel", "36"},
          {"wlan.vht.op.channelwidth", "1"},
          {"wlan.vht.op.channelcenter0", "42"},
          {"wlan.vht.tpe.pwr_constr_20", "40"},
          {"wlan.ext_tag.he_operation.6ghz.primary_channel", "37"},
          {"wlan.ext_tag.he_operation.6ghz.control.channel_width", "3"},
          {"wlan.ext_tag.mu_edca_parameter_set.mu_edca_timer", "0x05,0x05,0x05,0x05"},
          {"wlan.eht.multi_link.common_info.mld_mac_address", "02:ee:00:00:00:05"},
          {"wlan.eht.multi_link.common_info.link_id_subfield.link_id", "0x01"},
          {"wlan.eht.multi_link.common_info.bss_parameters_change_count", "4"},
          {"wlan.eht.multi_link.sta_profile.sta_control.link_id", "0x0002"},
          {"wlan.rnr.tbtt_info.bssid", "02cc00000003"},
          {"wlan.rnr.tbtt_info.operating_class", "131"},
          {"wlan.rnr.tbtt_info.sh_ssid", "0x12345678"},
          {"wlan.multiple_bssid_index.bssid_index", "5"},
          {"wlan.multiple_bssid_index.dtim_period", "3"},
          {"wlan.ext_tag.non_inheritance.element_id_list.element_id", "48"},
          {"wlan.wfa.ie.wme.acp.txop_limit_vi", "94"},
          {"wlan.tag.oui", "20722,4386"},
          {"wlan.extcap.b19", "True"},
          {"wlan.extcap.b18", "False"},
          {"wlan.rmcap.b1", "True"},
          {"wlan.rmcap.b0", "False"}}},
        {"TIM far into the bitmap",
         plain() + beacon(ap, {ssid(""), tim(timFor(0, 1, false, {100, 130}))}).bytes(),
         {{"wlan.tim.bmapctl.multicast", "False"},
          {"wlan.tim.bmapctl.offset", "0x06"},
          {"wlan.tim.partial_virtual_bitmap", "1000000004"},
          {"wlan.tim.aid", "0x0064,0x0082"}}},
        {"TIM without traffic", plain() + beacon(ap, {tim(timFor(2, 3, false, {}))}).bytes(),
         {{"wlan.tim.bmapctl.offset", "0x00"}, {"wlan.tim.partial_virtual_bitmap", "00"}, {"wlan.tim.aid", ""}}},
        {"fast transition element",
         plain() + authentication({ap, sta, ap}, {.algorithm = 2},
                                  {mobilityDomain(0x1234),
                                   fastTransition({.snonce = Bytes(32, '\x33'), .r1khID = hex("020000000009")})})
                       .bytes(),
         {{"wlan.fixed.auth.alg", "2"},
          {"wlan.ft.snonce", std::string(64, '3')},
          {"wlan.ft.subelem.r1kh_id", "020000000009"}}},
    };
    check(cases);
}

// Builds the four key messages and four EAP packets as data frames and checks that tshark
// recognises them through the LLC/SNAP and EAPOL layers.
TEST_F(TestKitTshark, HandshakeAndEapReadBack)
{
    std::vector<Case> cases;
    // Key information of messages 1 to 4, at index n - 1. The differences are what tells the
    // messages apart: 1 asks for an acknowledgement and has no MIC, 2 has a MIC, 3 adds install,
    // secure and encrypted key data to both, and 4 has MIC and secure only.
    const std::array<const char*, 4> keyInfo{"0x008a", "0x010a", "0x13ca", "0x030a"};
    for (int n = 1; n <= 4; ++n) {
        // The AP sends messages 1 and 3, the station 2 and 4.
        Direction direction = n % 2 ? Direction::fromAP : Direction::toAP;
        // A reply repeats the replay counter of the message it answers and the AP raises it for
        // its next one: messages 1 and 2 carry 1, messages 3 and 4 carry 2.
        auto key = fourWayMessage(n, n < 3 ? 1 : 2);
        // The message number is not sent in the frame; tshark works it out from the key fields, so
        // this expectation checks that they fit together as a real handshake's would.
        cases.push_back({"message " + std::to_string(n),
                         plain() + eapolFrame(direction, sta, ap, eapolKey(key)).seq(static_cast<std::uint16_t>(n)).bytes(),
                         {{"eapol.type", "3"},
                          {"wlan_rsna_eapol.keydes.key_info", keyInfo[n - 1]},
                          {"eapol.keydes.replay_counter", n < 3 ? "1" : "2"},
                          {"wlan_rsna_eapol.keydes.msgnr", std::to_string(n)}}});
    }
    // An EAP length counts its own 4-byte header: with the type byte and no text, the request is 5
    // bytes long.
    cases.push_back({"identity request", plain() + eapolFrame(Direction::fromAP, sta, ap, eapolEap(eapIdentityRequest(1))).bytes(),
                     {{"eapol.type", "0"}, {"eap.code", "1"}, {"eap.id", "1"}, {"eap.type", "1"}, {"eap.len", "5"}}});
    // 4 bytes of header, 1 of type and 17 characters of identity make the expected length of 22.
    cases.push_back({"identity response",
                     plain() + eapolFrame(Direction::toAP, sta, ap, eapolEap(eapIdentityResponse(1, "alice@example.org")), false).bytes(),
                     {{"eap.code", "2"}, {"eap.len", "22"}, {"eap.identity", "alice@example.org"}}});
    // Success has only the 4-byte header, so the type field must be missing, which the empty text
    // checks.
    cases.push_back({"success", plain() + eapolFrame(Direction::fromAP, sta, ap, eapolEap(eapSuccess(2))).bytes(),
                     {{"eap.code", "3"}, {"eap.id", "2"}, {"eap.len", "4"}, {"eap.type", ""}}});
    cases.push_back({"failure", plain() + eapolFrame(Direction::fromAP, sta, ap, eapolEap(eapFailure(3))).bytes(),
                     {{"eap.code", "4"}, {"eap.id", "3"}}});
    check(cases);
}

} // namespace
} // namespace veltrane::testkit
