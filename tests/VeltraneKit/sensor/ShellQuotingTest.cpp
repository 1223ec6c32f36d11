// The command lines through real shells: stub sensor programs first on PATH record the argument
// vectors they are started with, so that every text the application quotes can be compared with
// what a program on the sensor would receive.

#include "host/ProcessRunner.hpp"
#include "sensor/SensorCommand.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;
using C = SensorCommand;

// A stub that writes its name and arguments NUL-separated, then a record separator (0x1e).
std::string recordingStub(const std::string& name) {
    // The shell's printf repeats its format for each argument, so every one ends in its own NUL,
    // which no argument can contain. The output is appended because one command line may start
    // several stubs.
    return "#!/bin/sh\n{ printf '%s\\0' " + name + " \"$@\"; printf '\\036'; } >> \"$STUB_OUT\"\n";
}

// Each test has a temporary folder: bin holds the stubs, work is the directory the lines run in,
// and argv collects what the stubs were given.
class ShellQuotingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This comes before the folder is made, so a skipped test leaves folder_ empty for
        // TearDown to see.
        for (const char* shell : {"/bin/bash", "/bin/dash"})
            if (access(shell, X_OK) != 0) GTEST_SKIP() << shell << " is not installed";
        // mkdtemp writes the chosen name into its argument, so this must be an array that can be
        // changed.
        char pattern[] = "/tmp/veltrane-quoting-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        fs::create_directory(folder_ / "bin");
        fs::create_directory(folder_ / "work");
        stub("veltrane-radio", recordingStub("veltrane-radio"));
        stub("veltrane-cap", recordingStub("veltrane-cap"));
        // The stub replaces itself with the command behind it, so the recorded vectors begin with
        // the program and not with sudo.
        stub("sudo", "#!/bin/sh\nexec \"$@\"\n");
    }

    void TearDown() override {
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    void stub(const std::string& name, const std::string& script) {
        const auto path = folder_ / "bin" / name;
        // The unnamed stream is closed at the end of this statement, so the script is complete on
        // disk before anything runs it.
        std::ofstream(path) << script;
        fs::permissions(path, fs::perms::owner_all);
    }

    // Runs `line` with `shell -c` in the work folder; the argument vectors the stubs were given.
    std::vector<Argv> runLine(const std::string& shell, const std::string& line) {
        const auto out = folder_ / "argv";
        // The stubs append, so without this the calls of the previous line would be returned
        // again.
        fs::remove(out);
        // With the stub folder first, the stubs win over installed programs of the same name.
        const std::map<std::string, std::string> environment{
            {"PATH", (folder_ / "bin").string() + ":/usr/bin:/bin"}, {"STUB_OUT", out.string()}};
        auto errors = std::make_shared<DataBuffer>();
        // The cd makes a file created by a wrongly run text land in work, where the end of the
        // test looks for it. If cd fails, the line is not run and the status is not 0.
        const int status = run(shell, {"-c", "cd " + veltrane::quoted((folder_ / "work").string()) + " && " + line},
                               std::nullopt, environment, {}, [errors](std::string_view c) { errors->append(c); });
        EXPECT_EQ(status, 0) << shell << " -c " << line << "\n" << errors->text();
        std::ifstream in(out, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::vector<Argv> calls;
        std::size_t at = 0;
        // One record is taken per round and split at its NULs: the bytes a NUL b NUL 0x1e give {a,
        // b}. Two NULs in a row give an empty argument, which is kept. A last record without its
        // separator is dropped.
        while (at < bytes.size()) {
            const auto end = bytes.find('\036', at);
            if (end == std::string::npos) break;
            Argv argv;
            for (std::size_t field = at; field < end;) {
                const auto nul = bytes.find('\0', field);
                argv.push_back(bytes.substr(field, nul - field));
                field = nul + 1;
            }
            calls.push_back(std::move(argv));
            at = end + 1;
        }
        return calls;
    }

    fs::path folder_;
};

// These hold characters that a shell acts on outside quotes: quotes, substitutions, patterns,
// command separators, spaces and a line feed. The touch commands leave a file behind if they are
// ever run.
const std::vector<std::string> hardTexts = {
    "it's", "say \"hi\"", "$(touch pwned)", "`touch pwned`", "back\\slash", "*", "[0]", "a;b", "a && b",
    "two words", "line\nfeed", "'", "''", "$HOME ${PATH} 'mixed' \"all\" \\' ;|&<>", "",
};

TEST_F(ShellQuotingTest, EveryTextArrivesAsOneArgumentUnchanged) {
    for (const auto& t : hardTexts) {
        const std::map<Radio, std::string> filters{{Radio::capA, t}, {Radio::capB, t}};
        struct Case {
            SensorCommand command;
            Argv argv;
        };
        // Every line below is made with t as its session, but only some commands pass it on as -s.
        // The rows written out in full, such as claim, release and record, expect no such option.
        const Argv s{"veltrane-radio", "-s", t};
        const auto withSession = [&](std::initializer_list<std::string> rest) {
            Argv argv = s;
            argv.insert(argv.end(), rest);
            return argv;
        };
        const Case cases[] = {
            {C::RadioUp{Radio::capA}, withSession({"up", "capA"})},
            {C::Tune{Radio::capB, 5180, 80, 5210}, withSession({"tune", "capB", "5180", "80", "5210"})},
            {C::Sweep{Radio::capA, 100, {{5180, 80, {}}}, 2}, withSession({"sweep", "capA", "100", "5180/80", "--rounds", "2"})},
            {C::Survey{{2412, 5180}, std::nullopt}, withSession({"survey", "2412", "5180"})},
            {C::Channels{t}, {"veltrane-radio", "channels", t}},
            {C::Claim{{t, t, true}}, {"veltrane-radio", "claim", "--take-over", t, t}},
            {C::Release{t}, {"veltrane-radio", "release", t}},
            {C::RecordStart{t, filters}, {"veltrane-radio", "record", "start", t, "capA", t, "capB", t}},
            {C::RecordArm{t, filters}, {"veltrane-radio", "record", "arm", t, "capA", t, "capB", t}},
            {C::RecordStop{t}, {"veltrane-radio", "record", "stop", t}},
            {C::RecordList{t}, {"veltrane-radio", "record", "list", t}},
            {C::RecordFetch{t, t}, {"veltrane-radio", "record", "fetch", t, t}},
            {C::RecordRemove{t, {t, t}}, {"veltrane-radio", "record", "remove", t, t, t}},
            {C::UsbReset{}, withSession({"usb-reset"})},
            {C::PowerOff{}, withSession({"poweroff"})},
            {C::Reboot{}, withSession({"reboot"})},
            {C::InstallStaged{}, withSession({"install", "veltrane.stage"})},
        };
        for (const char* shell : {"/bin/bash", "/bin/dash"}) {
            for (const auto& c : cases) {
                const auto line = shellLine(c.command, t);
                SCOPED_TRACE(std::string(shell) + " -c " + line);
                EXPECT_EQ(runLine(shell, line), std::vector<Argv>{c.argv});
            }
            // A capture line starts two programs, first the question for the holder and then the
            // capture, so two records are expected in that order.
            const auto line = captureLine(Radio::capB, t, t);
            SCOPED_TRACE(std::string(shell) + " -c " + line);
            EXPECT_EQ(runLine(shell, line),
                      (std::vector<Argv>{{"veltrane-radio", "-s", t, "holder"}, {"veltrane-cap", "-i", "capB", "-f", t}}));
        }
    }
    EXPECT_FALSE(fs::exists(folder_ / "work" / "pwned")) << "a quoted text was run as a command";
}

} // namespace
} // namespace veltrane
