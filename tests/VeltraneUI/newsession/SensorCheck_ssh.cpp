// The sensor line over a real sshd with the sensor's own radio command on its fake sysfs
// (tests/VeltraneKit/sensor/support/): a sensor without its capB stick reads as ready on capA alone
// with the offer to reset the radios, and the reset runs its USB power cycle, then a check.

#include "NewSessionModel.hpp"

#include "SensorModel_ssh.hpp"
#include "support/SensorSshd.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace veltrane {
namespace {

// Records the commands the real link runs, so the test sees what went to the sensor.
class Recorded final : public SensorLink {
public:
    explicit Recorded(std::shared_ptr<const SensorLink> link) : link_(std::move(link)) {}
    mutable std::vector<SensorCommand> seen;
    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        seen.push_back(command);
        return link_->run(command, stop);
    }
    Channel<std::string> lines(const SensorCommand& command) const override {
        seen.push_back(command);
        return link_->lines(command);
    }
    CaptureStream capture(Radio radio, const std::string& filter) const override { return link_->capture(radio, filter); }

private:
    std::shared_ptr<const SensorLink> link_;
};

TEST(NewSessionSensorOverSsh, ASensorWithoutCapBIsReadyOnCapAAndOffersTheReset) {
    if (const auto reason = sshtest::SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    sshtest::SensorSshd sshd;
    sshd.fakeSensor();
    std::filesystem::remove_all(sshd.home() / "sys/class/ieee80211/phy1");
    std::filesystem::remove_all(sshd.home() / "sys/class/net/capB");
    const auto recordings = sshd.folder() / "recordings";
    std::filesystem::create_directories(recordings);

    auto link = std::make_shared<Recorded>(sshd.link());
    testing::SensorModelOverSsh sheet(recordings, link);
    auto& model = sheet.model;
    const auto settle = [&] { sheet.settle(); };

    model->checkSensor();
    settle();
    EXPECT_EQ(model->sensorLine().text, "ready, capA only");
    EXPECT_EQ(model->sensorLine().ok, true);
    EXPECT_EQ(model->sensorLine().reset, "capB not in the sensor. A roam to another channel goes unseen.");
    EXPECT_EQ(model->sensorLine().fit, std::nullopt);
    EXPECT_EQ(model->sensorLine().usbSpeeds.count(Radio::capA), 1u);
    // Its software keeps recordings: they were listed once, and there were none.
    EXPECT_TRUE(model->leftoversRead());
    EXPECT_EQ(model->leftovers(), SensorLeftovers::Report{});

    link->seen.clear();
    model->resetRadios();
    EXPECT_TRUE(model->resetting());
    settle();
    EXPECT_FALSE(model->resetting());
    ASSERT_FALSE(link->seen.empty());
    EXPECT_TRUE(std::holds_alternative<SensorCommand::UsbReset>(link->seen.front().value));
    EXPECT_TRUE(std::any_of(link->seen.begin() + 1, link->seen.end(), [](const SensorCommand& c) {
        return std::holds_alternative<SensorCommand::RadioStatus>(c.value);
    })) << "no check after the reset";
    EXPECT_EQ(model->sensorLine().text, "ready, capA only");
}

} // namespace
} // namespace veltrane
