// The sensor's shut-down from a window over the real ssh client, a real sshd and the fake sensor
// behind it, which runs the sensor's own radio command.

#include "WindowFixture.hpp"

#include "sensor/SensorCommand.hpp"
#include "sensor/SensorFailure.hpp"
#include "support/SensorSshd.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace veltrane {
namespace {

using testing::WindowFixture;
using Command = SessionCommands::Command;

struct OverSsh : WindowFixture {
    std::unique_ptr<sshtest::SensorSshd> sshd;
    OverSsh()
        : WindowFixture(true, [this] {
              SessionWindow::Hooks hooks;
              // The built destination through the fixture's client configuration.
              hooks.shutdownLink = [this](const SSHSensorLink& made) -> std::shared_ptr<const SensorLink> {
                  return sshd->linkWith(sshd->folder() / "ssh_config", "w", made.destination);
              };
              return hooks;
          }) {}

    QString shutDown() {
        if (auto* alert = window->shutdownAlert()) alert->button(QMessageBox::Ok)->click();
        action(Command::shutDownSensor)->trigger();
        auto* box = window->shutdownQuestion();
        if (!box) return {};
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("shutDown")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->shutdownMessage().has_value(); }, 60000));
        return window->shutdownMessage().value_or(QString());
    }
};

std::string stubLog(const sshtest::SensorSshd& sshd) {
    std::ifstream in(sshd.home() / "stub.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(SensorShutdownOverSsh, TheSensorAnswersAndThenCannotBeReached) {
    if (const auto reason = sshtest::SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    if (::geteuid() != 0) GTEST_SKIP() << "the sensor's power command needs root";
    OverSsh f;
    f.sshd = std::make_unique<sshtest::SensorSshd>();
    f.sshd->fakeSensor();
    // No host set: the host "sensor", which is the fixture's alias.
    f.settings.setSensorHost(QStringLiteral(" \t"));
    EXPECT_EQ(f.shutDown(), "The sensor is shutting down. Its power can be cut in ten seconds.");
    EXPECT_NE(stubLog(*f.sshd).find("systemd-run --quiet --on-active=2 --timer-property=AccuracySec=100ms systemctl poweroff"),
              std::string::npos)
        << stubLog(*f.sshd);

    // The server gone: ssh's own status, told as the failure it is.
    f.sshd->stopServer();
    const auto sentence = f.shutDown().toStdString();
    std::optional<SensorError> failed;
    try {
        f.sshd->linkWith(f.sshd->folder() / "ssh_config", "w", "sensor")->run(SensorCommand::PowerOff{});
    } catch (const SensorError& error) {
        failed = error;
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status(), 255);
    EXPECT_EQ(sentence, "The sensor did not shut down: " + SensorFailure(*failed).description() + ".");
    EXPECT_TRUE(sentence.starts_with("The sensor did not shut down: sensor not reachable: ")) << sentence;
}

} // namespace
} // namespace veltrane
