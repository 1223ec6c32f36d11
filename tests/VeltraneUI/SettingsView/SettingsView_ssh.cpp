// The Sensor section end to end: "Test connection" and "Update Sensor" through the ssh link's test
// sshd (tests/VeltraneKit/sensor/support/) to the fake sensor with the sensor's own radio command,
// the window's own updater and the system clock.

#include "SettingsView.hpp"

#include "SensorResultBlock.hpp"
#include "SensorUpdater.hpp"

#include "host/Reaper.hpp"
#include "kit/TestKit.hpp"
#include "kit/Processes.hpp"
#include "support/SensorSshd.hpp"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using sshtest::eventually;
using sshtest::processAlive;
using sshtest::SensorSshd;

using testkit::readFile;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    testkit::writeFile(path, text);
}

// The ssh clients this process started that still run.
std::vector<int> sshChildren() {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat;
        try {
            stat = readFile(entry.path() / "stat");
        } catch (const std::ios_base::failure&) {
            continue; // it ended between the listing and the read: its files fail with ESRCH
        }
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && stat.substr(open + 1, close - open - 1) == "ssh" && processAlive(std::stoi(name)))
            found.push_back(std::stoi(name));
    }
    return found;
}

struct SettingsOverSshd : ::testing::Test {
    void SetUp() override {
        if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
        sshd = std::make_unique<SensorSshd>();
        sshd->fakeSensor();
        config = sshd->folder() / "ssh_config";
    }
    void TearDown() override {
        view.reset();
        Reaper::shared().drain();
        QCoreApplication::processEvents();
        sshd.reset();
    }

    void show(double timeout = 10) {
        auto parts = SettingsView::Parts::application();
        parts.tsharkCheck = [] { return TsharkCheck{}; };
        parts.keychain = KeychainMistTokenStore(
            "nl.veltrane.test", false,
            KeychainCalls{[](const KeychainQuery&) { return KeychainAnswer{}; },
                          [](const KeychainQuery&, const KeychainQuery&) { return KeychainAnswer{}; },
                          [](const KeychainQuery&) { return KeychainAnswer{}; }, [](const KeychainQuery&) { return KeychainAnswer{}; }});
        // The fixture's client configuration names the server behind the alias "sensor".
        parts.sensorLink = [this](const std::string& destination) -> std::shared_ptr<const SensorLink> {
            return sshd->linkWith(config, "w", destination);
        };
        parts.probeTimeout = timeout;
        view = std::make_unique<SettingsView>(settings, nullptr, std::move(parts));
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Presses "Test connection" and gives the status line once the test ended.
    QString test(int waitMs = 60000) {
        QTest::mouseClick(view->findChild<QPushButton*>("testSensor"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor(); }, waitMs));
        return status();
    }
    QString status() const {
        auto* block = view->findChild<SensorResultBlock*>("sensorResult");
        if (!block || !block->isVisible()) return QString();
        auto* label = block->findChild<QLabel*>("sensorStatus");
        return label ? label->text() : QString();
    }

    std::unique_ptr<SensorSshd> sshd;
    fs::path config;
    AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({})};
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsOverSshd, AReadySensorThenOneWithoutCapB) {
    // The radios as a session leaves them: up in monitor mode.
    sshd->link()->run(SensorCommand{SensorCommand::RadioUp{}});
    show();
    EXPECT_EQ(test(), "Ready: both radios, all checks passed");
    ASSERT_TRUE(view->sensorTest());
    EXPECT_TRUE(view->sensorTest()->ok);
    ASSERT_TRUE(view->sensorTest()->output);
    EXPECT_NE(view->sensorTest()->output->find("radio role=capB"), std::string::npos);

    fs::remove_all(sshd->home() / "sys/class/ieee80211/phy1");
    fs::remove_all(sshd->home() / "sys/class/net/capB");
    EXPECT_EQ(test(), "Not ready: capB not plugged in");
    EXPECT_TRUE(view->findChild<QWidget*>("sensorDetails")->isVisible()) << "the failed command's report is kept";
}

TEST_F(SettingsOverSshd, AHangingStatusCommandIsEndedAtTheTimeOut) {
    sshd->installTool("veltrane-radio", "#!/bin/sh\nexec sleep 30\n");
    show(1);
    QTest::mouseClick(view->findChild<QPushButton*>("testSensor"), Qt::LeftButton);
    std::vector<int> clients;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(clients = sshChildren()).empty() || !view->testingSensor(); }, 20000));
    ASSERT_FALSE(clients.empty()) << "the status command's ssh client was seen running";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->testingSensor(); }, 20000));
    EXPECT_EQ(status(), "Not reachable: no answer in 1 s");
    Reaper::shared().drain();
    for (const int client : clients) EXPECT_TRUE(eventually([&] { return !processAlive(client); })) << "ssh " << client << " still runs";
}

TEST_F(SettingsOverSshd, APortWhereNothingListens) {
    config = sshd->writeClientConfig("closed", sshtest::freePort(), sshd->folder() / "known_hosts");
    show();
    const QString line = test();
    EXPECT_TRUE(line.startsWith("Not reachable: ssh: connect to host 127.0.0.1 port ")) << line.toStdString();
    EXPECT_TRUE(line.endsWith("Connection refused")) << line.toStdString();
    EXPECT_FALSE(view->findChild<QWidget*>("fitWarning"));
}

// The install's root, as the update's own test lays it out, and a sensor whose installed command
// is what the install writes there, an older one until then. `sudo` is the sensor's sudo.
static fs::path layOutAnOlderInstall(SensorSshd& sshd, const std::string& sudo) {
    const auto root = sshd.folder() / "root";
    writeFile(root / "home/pi/.ssh/authorized_keys", "ssh-ed25519 AAAA mac\n");
    writeFile(root / "boot/firmware/config.txt", "[all]\n");
    writeFile(root / "boot/firmware/cmdline.txt", "console=tty1 rootwait\n");
    writeFile(root / "etc/avahi/avahi-daemon.conf", "[server]\n#allow-interfaces=eth0,wlan0\n");
    writeFile(root / "etc/ssh/sshd_config", fmt::format("Include {0}/etc/ssh/sshd_config.d/*.conf\nHostKey {1}/host_key\n",
                                                        root.string(), sshd.folder().string()));
    sshd.installTool("sudo", fmt::format(fmt::runtime(sudo), root.string(), sshd.home().string()));
    const auto script = readFile(VELTRANE_SOURCE_DIR "/sensor-software/scripts/veltrane-radio");
    sshd.installTool("veltrane-radio-5", std::regex_replace(script, std::regex("\nINTERFACE=7\n"), "\nINTERFACE=5\n"));
    sshd.installTool("veltrane-radio",
                     fmt::format("#!/bin/sh\nVELTRANE_VERSION_FILE='{0}/etc/veltrane/version'\nexport VELTRANE_VERSION_FILE\n"
                                 "[ -x '{0}/usr/local/bin/veltrane-radio' ] && exec '{0}/usr/local/bin/veltrane-radio' \"$@\"\n"
                                 "exec veltrane-radio-5 \"$@\"\n",
                                 root.string()));
    return root;
}

// An install command that hangs on a live connection before the install itself has begun: the
// update's Cancel, and closing the window, each end it within seconds beyond the sensor's answers
// to the release and to the status that tells what became of the install, say that the update was
// cancelled (the sensor kept its version), and give the sensor back to the sessions.
TEST_F(SettingsOverSshd, CancelOrClosingTheWindowEndsAnInstallThatNeverAnswers) {
    if (::geteuid() != 0) GTEST_SKIP() << "the sensor's claim and install need root";
    if (!SensorSources::carried().archive) GTEST_SKIP() << "built without the sensor package";
    layOutAnOlderInstall(*sshd, std::string("#!/bin/sh\ncase \" $* \" in *' install '*) ") + testkit::noteThisProcess +
                                " >>'{1}/install.pids'; exec sleep 600 ;; esac\n"
                                "DESTDIR='{0}' SETCAP=true SYNC=true exec \"$@\"\n");
    sshd->link()->run(SensorCommand{SensorCommand::RadioUp{}});
    const auto pids = sshd->home() / "install.pids";
    const auto installs = [&pids] {
        std::ifstream list(pids);
        return std::count(std::istreambuf_iterator<char>(list), std::istreambuf_iterator<char>(), '\n');
    };
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "closing the window" : "Cancel");
        const auto before = installs();
        show();
        EXPECT_EQ(test(), "Ready: both radios, all checks passed");
        auto* update = view->findChild<QPushButton*>("updateButton.button");
        ASSERT_TRUE(update && update->isVisible());
        QTest::mouseClick(update, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return installs() > before; }, 120000)) << "the install never began";
        const auto updater = view->updater();
        ASSERT_TRUE(std::holds_alternative<SensorUpdater::Running>(updater->state()));
        const auto asked = std::chrono::steady_clock::now();
        if (closing) {
            view->close();
        } else {
            auto* cancel = view->findChild<QPushButton*>("updateButton.cancel");
            ASSERT_TRUE(cancel && cancel->isVisible() && cancel->isEnabled());
            QTest::mouseClick(cancel, Qt::LeftButton);
            EXPECT_FALSE(cancel->isEnabled()) << "Cancel stays on once asked";
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<SensorUpdater::Running>(updater->state()); }, 60000));
        // Within seconds beyond the sensor's answers, which a loaded machine stretches: the
        // release's as logged, the status's (a passing one is not logged) twice what one more takes
        // now. A busy machine schedules the window's own turns late by seconds too; what is
        // caught is waiting on the install, whose hang is ten minutes.
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        const auto release = sshtest::loggedRunSeconds("sudo veltrane-radio release 'update-");
        const auto statusAsked = std::chrono::steady_clock::now();
        sshd->link()->run(SensorCommand{SensorCommand::RadioStatus{}});
        const double status = std::chrono::duration<double>(std::chrono::steady_clock::now() - statusAsked).count();
        EXPECT_LT(took, 10.0 + release.value_or(0) + 2 * status)
            << "the release took " << release.value_or(0) << " s, the status " << status << " s";
        EXPECT_EQ(updater->message(), "The update was cancelled.");
        // A session can take the sensor.
        EXPECT_EQ(sshd->link()->run(SensorCommand::Holder{}), "claim held=0\n");
        view.reset();
        Reaper::shared().drain();
    }
    testkit::signalNoted(pids, SIGKILL);
}

TEST_F(SettingsOverSshd, UpdateSensorOnAnOlderInstallThenTheTestReadsItUpToDate) {
    if (::geteuid() != 0) GTEST_SKIP() << "the sensor's claim and install need root";
    if (!SensorSources::carried().archive) GTEST_SKIP() << "built without the sensor package";
    layOutAnOlderInstall(*sshd, "#!/bin/sh\nDESTDIR='{0}' SETCAP=true SYNC=true exec \"$@\"\n");
    sshd->link()->run(SensorCommand{SensorCommand::RadioUp{}});
    show();
    EXPECT_EQ(test(), "Ready: both radios, all checks passed");
    ASSERT_TRUE(view->sensorTest() && view->sensorTest()->fit);
    EXPECT_EQ(view->sensorTest()->fit->verdict, SensorFit::Verdict::older);
    auto* update = view->findChild<QPushButton*>("updateButton.button");
    ASSERT_TRUE(update && update->isVisible());

    QTest::mouseClick(update, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !std::holds_alternative<SensorUpdater::Running>(view->updater()->state()); }, 240000));
    const auto* updated = std::get_if<SensorUpdater::Updated>(&view->updater()->state());
    ASSERT_TRUE(updated) << view->updater()->message().value_or("no message");
    EXPECT_EQ(updated->outcome.version, SensorSources::carried().version);
    EXPECT_FALSE(updated->outcome.unchanged);

    // The test that follows the update.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->sensorTest() && !view->testingSensor() && view->sensorTest()->fit &&
                                             view->sensorTest()->fit->verdict != SensorFit::Verdict::older; },
                                60000));
    EXPECT_EQ(view->sensorTest()->fit->verdict, SensorFit::Verdict::current);
    EXPECT_EQ(view->sensorTest()->software,
              "Software: up to date (" + SensorSources::carried().version.value_or("interface 7") + ")");
    EXPECT_FALSE(view->findChild<QWidget*>("fitWarning"));
}

} // namespace
} // namespace veltrane
