/*
 * Checks the sources built into the app: the base64 decoder, the carried interface numbers, the
 * single shared instance, and the archive itself. The archive tests write the carried bytes to a
 * scratch folder, take them apart with the system's tar and gzip, and compare them with what the
 * package tool makes. They are compiled when VELTRANE_SOURCE_DIR is defined and skip themselves
 * when the build carries no archive.
 */
#include "sensorpackage/SensorSources.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// Owns a folder of its own for one test and removes it with its contents at the end of the scope.
// A copy would remove the same folder a second time, so keep it to one object.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "sensorsources.XXXXXX").string();
        // mkdtemp writes the chosen name over the XXXXXX in place, which is why the pattern is a
        // mutable string.
        dir = ::mkdtemp(pattern.data());
    }
    ~Scratch() { fs::remove_all(dir); }
};

// Returns standard output; a non-zero exit status fails the test but still hands back what was
// read. For a pipeline the shell reports the last command's status, so a tar failing in front of
// awk shows in the compared listing instead.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        // Appending by count keeps NUL bytes, which the unpacked tar is full of.
        out.append(buffer.data(), n);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // shell command reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(SensorSourcesTest, DecodesStandardBase64Only) {
    using Case = std::pair<const char*, std::optional<std::string>>;
    // Leftover bits must be zero. In "TQ==" Q is 010000: two bits finish the M and the last four
    // are 0000. R is 010001, which leaves 0001, so "TR==" is refused although it would decode to
    // the same byte.
    const std::vector<Case> cases = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AA==", std::string(1, '\0')},
        {"", std::nullopt},
        {"TWF", std::nullopt},      // not padded
        {"TQ", std::nullopt},
        {"TW-u", std::nullopt},     // the URL alphabet
        {"TW_u", std::nullopt},
        {"TWFu\nTWFu", std::nullopt}, // a line break
        {"TQ==TWFu", std::nullopt}, // padding in the middle
        {"T===", std::nullopt},
        {"====", std::nullopt},
        {"TR==", std::nullopt},     // bits left over below the last byte
        {"TWF=", std::nullopt},
        {"TWE= ", std::nullopt},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(SensorSources::decodeBase64(text), bytes) << text;
    }
}

TEST(SensorSourcesTest, CarriedValues) {
    const SensorSources& carried = SensorSources::carried();
    EXPECT_EQ(carried.interface, 7);
    EXPECT_EQ(carried.minimum, 1);
    EXPECT_EQ(&carried, &SensorSources::carried());
}

TEST(SensorSourcesTest, CarriedIsMadeOnceForAllThreads) {
    // Sized before the threads start, so each thread writes its own element without a lock and no
    // slot moves.
    std::vector<const SensorSources*> seen(8);
    {
        // Leaving this block joins the jthreads, so every slot is written before the loop below
        // reads it.
        std::vector<std::jthread> threads;
        for (auto& slot : seen) {
            threads.emplace_back([&slot] { slot = &SensorSources::carried(); });
        }
    }
    for (const auto* sources : seen) {
        EXPECT_EQ(sources, &SensorSources::carried());
    }
}

#ifdef VELTRANE_SOURCE_DIR
const fs::path sourceDir = VELTRANE_SOURCE_DIR;

TEST(SensorSourcesTest, CarriedArchiveHoldsThePackage) {
    const SensorSources& carried = SensorSources::carried();
    if (!fs::exists(sourceDir / "sensor-software/scripts/veltrane-radio")) {
        EXPECT_FALSE(carried.archive);
        GTEST_SKIP() << "built without the sensor package";
    }
    ASSERT_TRUE(carried.archive);
    ASSERT_TRUE(carried.version);
    const std::string& archive = *carried.archive;
    // gzip, deflate, and no stored file name (FLG.FNAME).
    ASSERT_GT(archive.size(), 10U);
    EXPECT_EQ(archive.substr(0, 3), "\x1f\x8b\x08");
    EXPECT_EQ(archive[3] & 0x08, 0);

    Scratch scratch;
    writeFile(scratch.dir / "carried.tgz", archive);
    // Columns 1, 2 and 6 are mode, owner and name; size and time stay out. The order of the
    // entries is compared as well.
    const std::string listing = shell("tar -tvzf '" + (scratch.dir / "carried.tgz").string() +
                                      "' | awk '{ print $1, $2, $6 }'");
    EXPECT_EQ(listing,
              "-rw-r--r-- 0/0 Makefile\n"
              "-rw-r--r-- 0/0 README.md\n"
              "-rw-r--r-- 0/0 config/NetworkManager/conf.d/99-veltrane.conf\n"
              "-rw-r--r-- 0/0 config/NetworkManager/system-connections/veltrane-link.nmconnection\n"
              "-rw-r--r-- 0/0 config/NetworkManager/system-connections/setup.nmconnection\n"
              "-rw-r--r-- 0/0 config/boot/veltrane.txt\n"
              "-rw-r--r-- 0/0 config/veltrane/radios.conf\n"
              "-rw-r--r-- 0/0 config/ssh/sshd_config.d/10-veltrane.conf\n"
              "-rw-r--r-- 0/0 config/sudoers.d/veltrane\n"
              "-rw-r--r-- 0/0 config/sysctl.d/99-veltrane.conf\n"
              "-rw-r--r-- 0/0 veltrane-cap/Makefile\n"
              "-rw-r--r-- 0/0 veltrane-cap/README.md\n"
              "-rw-r--r-- 0/0 veltrane-cap/veltrane-cap.c\n"
              "-rwxr-xr-x 0/0 scripts/veltrane-radio\n"
              "-rwxr-xr-x 0/0 scripts/veltrane-system-setup\n"
              "-rw-r--r-- 0/0 VERSION\n");
    // ustar in whole records of 10,240 bytes.
    const std::string tar = shell("gzip -dc '" + (scratch.dir / "carried.tgz").string() + "'");
    EXPECT_EQ(tar.size() % 10240, 0U);
    // The magic sits at offset 257 of the first header. Its sixth byte is a NUL, so the expected
    // string needs an explicit length.
    EXPECT_EQ(tar.substr(257, 6), std::string("ustar\0", 6));

    EXPECT_EQ(shell("tar -xzOf '" + (scratch.dir / "carried.tgz").string() + "' VERSION"), *carried.version + "\n");
    // The carried command offers the carried interface.
    const std::string radio =
        shell("tar -xzOf '" + (scratch.dir / "carried.tgz").string() + "' scripts/veltrane-radio");
    // The newlines on both sides keep INTERFACE=70 or a longer variable name from matching.
    EXPECT_NE(radio.find("\nINTERFACE=" + std::to_string(carried.interface) + "\n"), std::string::npos);
}

// The build's archive is the one the package tool (and so `make copy`) makes from the same sources.
TEST(SensorSourcesTest, CarriedArchiveIsTheToolsArchive) {
    const SensorSources& carried = SensorSources::carried();
    if (!carried.archive) {
        GTEST_SKIP() << "built without the sensor package";
    }
    EXPECT_EQ(shell("'" + (sourceDir / "tools/sensor-package").string() + "' version"), *carried.version + "\n");
    Scratch scratch;
    const fs::path made = scratch.dir / "made.tgz";
    // The tool gets the carried version, so both archives hold the same VERSION file and can be
    // equal byte for byte.
    shell("'" + (sourceDir / "tools/sensor-package").string() + "' archive '" + made.string() + "' '" +
          *carried.version + "'");
    // Compared inside EXPECT_TRUE, a mismatch does not print two binary archives.
    EXPECT_TRUE(readFile(made) == *carried.archive);
}
#endif

} // namespace
} // namespace veltrane
