// Update Sensor through the ssh link's test sshd (../sensor/support/SensorSshd.hpp): the carried
// archive really goes over ssh to the fake sensor, whose own claim, status, tar, make and compiler
// stage, build and install it, the install going into a folder of the fixture (DESTDIR).

#include "sensorpackage/SensorUpdate.hpp"

#include "host/Log.hpp"
#include "kit/Capture.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <regex>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using sshtest::SensorSshd;

using testkit::readFile;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class SensorUpdateSsh : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        if (::geteuid() != 0) GTEST_SKIP() << "the sensor's claim and install need root";
        if (!SensorSources::carried().archive) GTEST_SKIP() << "built without the sensor package";
        sshd = std::make_unique<SensorSshd>();
        sshd->fakeSensor();
        link = sshd->link();
        // The install's root: what a Raspberry Pi OS card holds before the first install.
        root = sshd->folder() / "root";
        writeFile(root / "home/pi/.ssh/authorized_keys", "ssh-ed25519 AAAA mac\n");
        writeFile(root / "boot/firmware/config.txt", "[all]\n");
        writeFile(root / "boot/firmware/cmdline.txt", "console=tty1 rootwait\n");
        writeFile(root / "etc/avahi/avahi-daemon.conf", "[server]\n#allow-interfaces=eth0,wlan0\n");
        writeFile(root / "etc/ssh/sshd_config", fmt::format("Include {0}/etc/ssh/sshd_config.d/*.conf\n"
                                                            "HostKey {1}/host_key\n",
                                                            root.string(), sshd->folder().string()));
        // sudo on this sensor runs its arguments as the caller, root, and installs into the folder.
        sshd->installTool("sudo", fmt::format("#!/bin/sh\nDESTDIR='{}' SETCAP=true SYNC=true exec \"$@\"\n",
                                              root.string()));
    }

    // The sensor's command as the sources hold it, offering another interface.
    void radioOfInterface(int interface) {
        const auto script = readFile(VELTRANE_SOURCE_DIR "/sensor-software/scripts/veltrane-radio");
        sshd->installTool("veltrane-radio", std::regex_replace(script, std::regex("\nINTERFACE=7\n"),
                                                               fmt::format("\nINTERFACE={}\n", interface)));
    }

    SensorUpdate::Outcome update(std::vector<SensorUpdate::Step>* steps = nullptr) {
        return SensorUpdate::run(link, SensorSources::carried(), claim,
                                 [steps](SensorUpdate::Step step) {
                                     if (steps) steps->push_back(step);
                                 });
    }

    std::optional<SensorUpdate::Failure> failure() {
        try {
            update();
        } catch (const SensorUpdate::Failure& failure) {
            return failure;
        }
        ADD_FAILURE() << "the update did not fail";
        return std::nullopt;
    }

    std::unique_ptr<SensorSshd> sshd;
    std::shared_ptr<const SensorLink> link;
    fs::path root;
    const SensorClaim claim{"update-20260101-120000-abcd", "mac-1", false};
};

TEST_F(SensorUpdateSsh, InstallsTheCarriedSourcesOnAnOlderSensor) {
    radioOfInterface(5);
    std::vector<SensorUpdate::Step> steps;
    const auto outcome = update(&steps);
    EXPECT_EQ(outcome, (SensorUpdate::Outcome{SensorSources::carried().version, 7, true, false}));
    EXPECT_EQ(steps, (std::vector<SensorUpdate::Step>{SensorUpdate::Step::sending, SensorUpdate::Step::building,
                                                      SensorUpdate::Step::installing}));
    const auto home = sshd->home();
    EXPECT_TRUE(fs::exists(home / "veltrane/veltrane-cap/veltrane-cap"));
    EXPECT_FALSE(fs::exists(home / "veltrane.stage"));
    EXPECT_FALSE(fs::exists(home / "veltrane.old"));
    EXPECT_EQ(readFile(root / "etc/veltrane/version"), *SensorSources::carried().version + "\n");
    EXPECT_FALSE(fs::exists(root / "etc/veltrane/installing"));
    EXPECT_EQ(readFile(root / "usr/local/bin/veltrane-radio"),
              readFile(VELTRANE_SOURCE_DIR "/sensor-software/scripts/veltrane-radio"));
    // The update's claim ended with it.
    EXPECT_EQ(link->run(SensorCommand::Holder{}), "claim held=0\n");
}

TEST_F(SensorUpdateSsh, CurrentSensorIsLeftAlone) {
    writeFile(sshd->home() / "etc/version", *SensorSources::carried().version + "\n");
    const auto outcome = update();
    EXPECT_EQ(outcome, (SensorUpdate::Outcome{SensorSources::carried().version, 7, false, true}));
    EXPECT_FALSE(fs::exists(sshd->home() / "veltrane.stage"));
    EXPECT_FALSE(fs::exists(sshd->home() / "veltrane"));
}

TEST_F(SensorUpdateSsh, SensorHeldByAnotherSession) {
    auto other = link->claim({"s2", "mac-2", false});
    ASSERT_TRUE(other);
    ASSERT_TRUE(other->receive());
    const auto failed = failure();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), SensorUpdate::Failure::Kind::held);
    EXPECT_TRUE(std::string(failed->what()).starts_with("The sensor is in use by session s2 from mac-2 since "));
    EXPECT_FALSE(fs::exists(sshd->home() / "veltrane.stage"));
}

TEST_F(SensorUpdateSsh, CommandWithoutClaimOrNewerThanTheApp) {
    // A command of interface 0: it knows neither the claim nor the install.
    sshd->installTool("veltrane-radio", "#!/bin/sh\necho \"usage: veltrane-radio status\" >&2\nexit 2\n");
    auto failed = failure();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), SensorUpdate::Failure::Kind::noInstall);

    radioOfInterface(8);
    failed = failure();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), SensorUpdate::Failure::Kind::newer);
    EXPECT_TRUE(std::string(failed->what()).ends_with("(interface 8, this app 7). Update the app instead"));
    EXPECT_FALSE(fs::exists(sshd->home() / "veltrane.stage"));
}

TEST_F(SensorUpdateSsh, FailedBuildKeepsTheCompilersOutput) {
    radioOfInterface(5);
    sshd->installTool("cc", "#!/bin/sh\necho 'veltrane-cap.c:12:10: fatal error: pcap.h: No such file' >&2\nexit 1\n");
    const auto failed = failure();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), SensorUpdate::Failure::Kind::failed);
    EXPECT_EQ(failed->step(), SensorUpdate::Step::building);
    EXPECT_TRUE(std::string(failed->what()).starts_with("Building veltrane-cap failed: make: ***")) << failed->what();
    ASSERT_TRUE(failed->output());
    EXPECT_NE(failed->output()->find("pcap.h: No such file"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "etc/veltrane/installing"));
    EXPECT_EQ(link->run(SensorCommand::Holder{}), "claim held=0\n");
}

// Cancel while the real install runs under its lock, held there at its first sync: the sensor
// goes on with it, and the app says so instead of that the update was cancelled; a session asked
// for meanwhile is refused naming the install, and takes the sensor once the install has ended.
TEST_F(SensorUpdateSsh, ACancelDuringTheInstallSaysThatTheSensorGoesOnWithIt) {
    radioOfInterface(5);
    const auto home = sshd->home();
    const auto waiting = home / "install.waiting";
    const auto go = home / "install.go";
    sshd->installTool("gate", fmt::format("#!/bin/sh\n: >>'{0}'\nwhile [ ! -e '{1}' ]; do sleep 0.1; done\n",
                                          waiting.string(), go.string()));
    sshd->installTool("sudo", fmt::format("#!/bin/sh\nDESTDIR='{0}' SETCAP=true SYNC='{1}' VELTRANE_INSTALL_WAIT=2 "
                                          "exec \"$@\"\n",
                                          root.string(), (home / "bin/gate").string()));
    // Whatever fails below, the install is let go.
    struct LetGo {
        fs::path go;
        ~LetGo() { writeFile(go, ""); }
    } letGo{go};
    std::stop_source stop;
    auto running = std::async(std::launch::async, [&] {
        return SensorUpdate::run(link, SensorSources::carried(), claim, {}, stop.get_token());
    });
    ASSERT_TRUE(sshtest::eventually([&] { return fs::exists(waiting); }, 120)) << "the install never began";
    stop.request_stop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    try {
        running.get();
        ADD_FAILURE() << "the update did not fail";
    } catch (const SensorUpdate::Failure& failure) {
        EXPECT_EQ(failure.kind(), SensorUpdate::Failure::Kind::cancelledInstall);
        EXPECT_STREQ(failure.what(), "The update was cancelled, but the sensor goes on with the install: it takes "
                                     "no session until the install has ended");
    }
    // Still installing: the update's claim is gone, and a session is refused naming the install.
    EXPECT_EQ(link->run(SensorCommand::Holder{}), "claim held=0\n");
    EXPECT_TRUE(fs::exists(root / "etc/veltrane/installing"));
    auto refused = link->claim({"20260101-120500-00bb", "mac-2", false});
    ASSERT_TRUE(refused);
    try {
        const auto line = refused->receive();
        ADD_FAILURE() << "a session took the sensor during the install: " << line.value_or("no line");
    } catch (const SensorError& error) {
        EXPECT_TRUE(std::regex_search(error.output(), std::regex("an install is still running \\(pid [0-9]+\\) after "
                                                                 "2 s: try again once it has ended")))
            << error.output();
    }
    // Once it has ended, the sensor runs the new sources and a session takes it.
    writeFile(go, "");
    ASSERT_TRUE(sshtest::eventually(
        [&] { return fs::exists(root / "etc/veltrane/version") && !fs::exists(root / "etc/veltrane/installing"); },
        60))
        << "the install never ended";
    EXPECT_EQ(readFile(root / "etc/veltrane/version"), *SensorSources::carried().version + "\n");
    auto session = link->claim({"20260101-120600-00cc", "mac-2", false});
    ASSERT_TRUE(session);
    const auto first = session->receive();
    ASSERT_TRUE(first);
    const auto holder = SensorHolder::parse(*first);
    ASSERT_TRUE(holder) << *first;
    EXPECT_EQ(holder->session, "20260101-120600-00cc");
    session->cancel();
}

} // namespace
} // namespace veltrane
