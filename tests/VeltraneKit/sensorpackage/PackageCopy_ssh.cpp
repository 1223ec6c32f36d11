// make copy from this checkout to the fake sensor behind the test sshd: the same archive the app
// carries, unpacked into ~/veltrane.

#include "sensorpackage/SensorSources.hpp"

#include "kit/Capture.hpp"
#include "support/SensorSshd.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using sshtest::SensorSshd;

using testkit::readFile;

TEST(PackageCopySsh, CopiesTheCarriedArchiveIntoTheSensorsHome) {
    if (const auto reason = SensorSshd::unavailable()) GTEST_SKIP() << *reason;
    const auto& carried = SensorSources::carried();
    if (!carried.archive) GTEST_SKIP() << "built without the sensor package";
    SensorSshd sshd;
    const auto out = sshd.folder() / "copy.out";
    // SSH= makes the recipe connect through the fixture's own ssh_config, and BatchMode has ssh
    // fail where it would otherwise ask for a password, so the test cannot hang on a prompt. Both
    // output streams go to copy.out.
    const auto command = fmt::format(
        "make -s -C '{}/sensor-software' copy HOST={} SSH='/usr/bin/ssh -F {}/ssh_config -o BatchMode=yes' >'{}' 2>&1",
        VELTRANE_SOURCE_DIR, SensorSshd::destination, sshd.folder().string(), out.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(out);
    // The whole output is compared, stderr included, so a single extra warning from make or ssh
    // fails here.
    EXPECT_EQ(readFile(out), fmt::format("copied {} to sensor:veltrane\n", *carried.version));
    const auto copied = sshd.home() / "veltrane";
    EXPECT_EQ(readFile(copied / "VERSION"), *carried.version + "\n");
    EXPECT_EQ(readFile(copied / "scripts/veltrane-radio"),
              readFile(VELTRANE_SOURCE_DIR "/sensor-software/scripts/veltrane-radio"));
    // Masking with owner_exec tests that one bit and leaves the other permission bits, which the
    // receiving umask may change, out of the comparison.
    EXPECT_EQ(fs::status(copied / "scripts/veltrane-system-setup").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_TRUE(fs::exists(copied / "config/sudoers.d/veltrane"));
}

} // namespace
} // namespace veltrane
