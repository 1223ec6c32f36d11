// Random texts where the settings take outside text: the legacy Mist key, the launch arguments and
// a new recording's label. Each gives a value of the expected form, never a failure.

#include "AppSettings.hpp"

#include "host/ProcessRunner.hpp"
#include "support/QtPrinters.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr double march3 = 1741010700; // 2025-03-03 14:05 UTC

class Texts {
public:
    explicit Texts(std::uint32_t seed) : random_(seed) {}

    // Pieces of addresses and arguments, and characters that break naive code.
    QString piece() {
        static const std::vector<QString> pieces = {
            "https://", "http://", "manage.", "api.", "mist.com", "?", "&", "=", "org_id", "org_id=", "%", "%zz",
            "%2F", ":", ":8443", "/", "#", "@", " ", "\t", "\n", "[::1]", "-", "-simulatedSession", "-sensorHost",
            "-appearance", "dark", "\u00e9", "e\u0301", "\u6771", "\U0001F600", QString(QChar(0)), QString(QChar(0xD800)),
            QString(QChar(0xDFFF)), "\u200b", "\u2028", ".", "..",
        };
        if (pick(4) == 0) return randomCharacter();
        return pieces[pick(static_cast<int>(pieces.size()))];
    }
    QString text(int maxPieces) {
        QString out;
        for (int n = pick(maxPieces + 1); n > 0; --n) out += piece();
        return out;
    }
    int pick(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

private:
    QString randomCharacter() {
        const char32_t c = static_cast<char32_t>(std::uniform_int_distribution<int>(0, 0x10FFFF)(random_));
        if (c >= 0xD800 && c <= 0xDFFF) return QString(QChar(static_cast<char16_t>(c))); // a lone surrogate
        return QString::fromUcs4(&c, 1);
    }
    std::mt19937 random_;
};

TEST(AppSettingsFuzz, TheLegacyMistKeyAlwaysGivesSettings) {
    Texts texts(69);
    for (int i = 0; i < 3000; ++i) {
        const QString port = texts.text(10);
        SCOPED_TRACE(port.toStdString());
        const auto migrated = AppSettings::migratedMistPort(port);
        // Either derived from a portal's parts, or the text itself with no organisation.
        if (!migrated.apiURL.isEmpty() && !migrated.apiURL.startsWith("https://api.")) {
            EXPECT_EQ(migrated.apiURL, port.trimmed());
            EXPECT_EQ(migrated.orgID, "");
        }

        const auto backend = std::make_shared<MemorySettingsBackend>(std::map<QString, QVariant>{{"mistPort", port}});
        const AppSettings settings(backend, ArgumentDomain());
        EXPECT_EQ(settings.mistAPIURL(), migrated.apiURL);
        EXPECT_EQ(settings.mistOrgID(), migrated.orgID);
        EXPECT_FALSE(backend->value("mistPort").isValid());
    }
}

TEST(AppSettingsFuzz, LaunchArgumentsOnlyEverGiveTexts) {
    Texts texts(6969);
    for (int i = 0; i < 2000; ++i) {
        QStringList arguments;
        for (int n = texts.pick(8); n > 0; --n) arguments << texts.text(2);
        SCOPED_TRACE(arguments.join(" | ").toStdString());
        const auto backend = std::make_shared<MemorySettingsBackend>();
        const AppSettings settings(backend, ArgumentDomain::parse(arguments));
        // The start writes nothing but what a "-mistPort" argument carries over.
        for (const auto& [key, value] : backend->values())
            EXPECT_TRUE(key == "mistAPIURL" || key == "mistOrgID") << key.toStdString();
        // The value of a setting is the argument after the last "-sensorHost" before any "--"; only
        // a setting's name takes the argument after it.
        std::optional<QString> host;
        for (qsizetype a = 0; a < arguments.size() && arguments[a] != "--"; ++a) {
            if (!arguments[a].startsWith('-') || !AppSettings::argumentKeys().contains(arguments[a].mid(1))) continue;
            if (arguments[a] == "-sensorHost" && a + 1 < arguments.size()) host = arguments[a + 1];
            ++a;
        }
        EXPECT_EQ(settings.sensorHost(), host.value_or("sensor"));
        EXPECT_NO_THROW(settings.referenceFlow());
    }
}

TEST(AppSettingsFuzz, ARecordingNameIsOneValidFileName) {
    Texts texts(96);
    for (int i = 0; i < 3000; ++i) {
        const QString label = texts.text(i % 10 == 0 ? 200 : 12);
        SCOPED_TRACE(label.toStdString());
        const std::string stem = AppSettings::recordingStem(label, march3).toStdString();
        EXPECT_EQ(repairedUTF8(stem), stem) << "valid UTF-8";
        EXPECT_EQ(stem.find('/'), std::string::npos);
        EXPECT_EQ(stem.find('\0'), std::string::npos);
        EXPECT_LE(stem.size(), 251u);
        EXPECT_TRUE(stem.starts_with("2025-03-03-1405-"));
    }
}

} // namespace
} // namespace veltrane
