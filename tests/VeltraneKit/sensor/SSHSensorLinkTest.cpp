// The ssh link's argument lists and child environment, with a stand-in for ssh that prints what it
// was given. The behaviour over a real sshd is in SSHSensorLink_ssh.cpp.

#include "sensor/SSHSensorLink.hpp"

#include "host/ProcessRunner.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace veltrane {
namespace {

// A "ssh" that prints each argument it gets on a line of its own: /bin/sh with a script and $0
// as the link's first options.
SSHSensorLink echoingLink(std::string destination = "pi@sensor") {
    // With sh -c the word after the script becomes $0, so "ssh" is used up there and "$@" holds
    // just what the link puts after its options: the "--", the destination and the remote text.
    return SSHSensorLink(std::move(destination), "/bin/sh", {"-c", "printf '%s\\n' \"$@\"", "ssh"});
}

TEST(SSHSensorLink, HasTheFourteenDefaultOptionsAndNoSession) {
    const SSHSensorLink link("sensor.local");
    EXPECT_EQ(link.sshPath, "/usr/bin/ssh");
    // Seven pairs of "-o" and a value. Vectors compare element by element, so a changed order
    // fails as well as a changed value.
    EXPECT_EQ(link.options, (std::vector<std::string>{"-o", "BatchMode=yes", "-o", "ConnectTimeout=8", "-o",
                                                      "ServerAliveInterval=5", "-o", "ServerAliveCountMax=3", "-o",
                                                      "ControlMaster=auto", "-o", "ControlPath=~/.ssh/veltrane-%C",
                                                      "-o", "ControlPersist=10m"}));
    EXPECT_EQ(link.session, std::nullopt);
}

TEST(SSHSensorLink, EndsTheOptionsBeforeTheDestination) {
    // The destination itself begins with a dash. Without the "--" in front, ssh would take it for
    // an option and run the ProxyCommand on this machine.
    const SSHSensorLink link("-oProxyCommand=touch /tmp/x", "/usr/bin/ssh", {"-o", "BatchMode=yes"});
    EXPECT_EQ(link.arguments("date +%s.%N"), (std::vector<std::string>{"-o", "BatchMode=yes", "--",
                                                                        "-oProxyCommand=touch /tmp/x",
                                                                        "date +%s.%N"}));
}

TEST(SSHSensorLink, SendsEachOperationsRemoteTextAsOneArgument) {
    const auto link = std::make_shared<SSHSensorLink>(echoingLink());
    const auto forSession = link->forSession("s-1");
    // The shell's printf repeats its format for each argument, so every argument ends in its own
    // line feed. A remote text split into several arguments would show as several lines.
    const std::string before = "--\npi@sensor\n";

    EXPECT_EQ(link->run(SensorCommand::RadioUp{Radio::capB}), before + "sudo veltrane-radio up capB\n");
    // A RadioUp without a radio adds no word after "up", and the session goes in quotes before the
    // subcommand.
    EXPECT_EQ(forSession->run(SensorCommand::RadioUp{}), before + "sudo veltrane-radio -s 's-1' up\n");
    // The second argument is the command's input, so "bytes" must not show up among the arguments.
    EXPECT_EQ(link->run(SensorCommand::StageSources{}, "bytes"),
              before + "rm -rf veltrane.stage && mkdir veltrane.stage && tar -xzmf - -C veltrane.stage\n");

    std::vector<std::string> lines;
    // Holder's text carries no session, even when asked through the link made for one.
    const auto stream = forSession->lines(SensorCommand::Holder{});
    while (auto line = stream.receive()) lines.push_back(*line);
    EXPECT_EQ(lines, (std::vector<std::string>{"--", "pi@sensor", "exec veltrane-radio holder"}));

    const auto claim = link->claim(SensorClaim{"s-2", "mac", true});
    ASSERT_TRUE(claim);
    lines.clear();
    while (auto line = claim->receive()) lines.push_back(*line);
    // The claim's third field, true here, is what adds --take-over. The remote text is the last
    // argument, hence the last line.
    EXPECT_EQ(lines.back(), "exec sudo veltrane-radio claim --take-over 's-2' 'mac'");

    const auto capture = forSession->capture(Radio::capA, "type mgt");
    // Chunks of a capture may be cut anywhere, so they are joined before the comparison.
    std::string bytes;
    while (auto chunk = capture.pcap.receive()) bytes += *chunk;
    EXPECT_EQ(bytes, before + captureLine(Radio::capA, "type mgt", "s-1") + "\n");
}

TEST(SSHSensorLink, ForSessionCopiesTheLinkAndKeepsTheOriginal) {
    const auto link = std::make_shared<SSHSensorLink>("sensor", "/opt/ssh", std::vector<std::string>{"-v"});
    link->session = "old";
    // The result is cast back to the concrete type so that it can be compared with a whole
    // SSHSensorLink, path and options included.
    const auto copy = std::dynamic_pointer_cast<const SSHSensorLink>(link->forSession("new"));
    ASSERT_TRUE(copy);
    SSHSensorLink expected("sensor", "/opt/ssh", {"-v"});
    expected.session = "new";
    EXPECT_EQ(*copy, expected);
    EXPECT_EQ(link->session, "old");
}

TEST(SSHSensorLink, SshGetsOurEnvironmentWithoutTheMistTokens) {
    ::setenv("VELTRANE_MIST_TOKEN", "secret-a", 1);
    ::setenv("VELTRANE_MIST_HELPDESK_TOKEN", "secret-b", 1);
    ::setenv("VELTRANE_SSH_TEST_MARK", "kept", 1);
    // env runs sh, which prints its environment; the link's arguments follow unused.
    const SSHSensorLink link("sensor", "/usr/bin/env", {"/bin/sh", "-c", "env"});
    // The run has to come before the unsetenv calls, while the three variables are still set in
    // this process.
    const auto output = link.run(SensorCommand::Clock{});
    ::unsetenv("VELTRANE_MIST_TOKEN");
    ::unsetenv("VELTRANE_MIST_HELPDESK_TOKEN");
    ::unsetenv("VELTRANE_SSH_TEST_MARK");
    // The mark shows that the environment is passed on at all. Without it, an empty environment
    // would also pass the check for the tokens.
    EXPECT_NE(output.find("VELTRANE_SSH_TEST_MARK=kept\n"), std::string::npos);
    // Both token values begin with "secret-", so one search covers the two.
    EXPECT_EQ(output.find("secret-"), std::string::npos) << output;
}

TEST(SSHSensorLink, AnSshThatCannotStartIsThrownOn) {
    const SSHSensorLink link("sensor", "/nonexistent/ssh", {});
    EXPECT_THROW(link.run(SensorCommand::Clock{}), ProcessLaunchError);
    // Unlike run, lines returns its stream normally, and the launch error comes out of the first
    // receive.
    const auto stream = link.lines(SensorCommand::Holder{});
    EXPECT_THROW(stream.receive(), ProcessLaunchError);
}

} // namespace
} // namespace veltrane
