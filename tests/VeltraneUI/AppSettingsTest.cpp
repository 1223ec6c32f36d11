/*
 * Checks how settings are taken from launch arguments, stored values and defaults, how an
 * assignment is stored and signalled, and what is then built from them: Mist clients, sensor
 * links, the reference flow and recording names. The tests work over an in-memory backend, which
 * they can fill beforehand and whose values and write count they can look at afterwards. A second
 * AppSettings over the same backend plays the next run of the program. The recording names expect
 * 14:05, the UTC time of march3, so the process has to run in the UTC zone; the last test sets
 * another zone for itself and puts the old one back.
 */
#include "AppSettings.hpp"
#include "host/IsolatedText.hpp"

#include "mist/HTTPMistClient.hpp"
#include "mist/MistError.hpp"
#include "sensor/SSHSensorLink.hpp"
#include "sensor/SimulatedSensorLink.hpp"
#include "support/QtPrinters.hpp"

#include "kit/TestKit.hpp"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace veltrane {
namespace {

// 2025-03-03 14:05:00 UTC.
constexpr double march3 = 1741010700;

// Makes a backend that already holds the given values; with none it is the empty store of a first
// start. A test that looks at the store later keeps the pointer and shares it with the settings.
std::shared_ptr<MemorySettingsBackend> memory(std::map<QString, QVariant> values = {}) {
    return std::make_shared<MemorySettingsBackend>(std::move(values));
}

// Wraps the enum itself, the form in which the property gives it. The backend holds the text
// instead, such as "dark", so the two forms must not be mixed in the tables.
QVariant appearanceValue(Appearance appearance) { return QVariant::fromValue(appearance); }

// Reads the properties through the meta-object, in the order they are declared. Starting at
// propertyOffset leaves out what QObject declares, such as objectName.
std::vector<std::pair<QString, QVariant>> properties(const AppSettings& settings) {
    std::vector<std::pair<QString, QVariant>> found;
    const QMetaObject* meta = settings.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        found.emplace_back(QString::fromLatin1(meta->property(i).name()), meta->property(i).read(&settings));
    return found;
}

// An unknown name gives index -1 and with it an invalid property, so a misspelt name in a table
// shows up in isValid() and not as a crash.
QMetaProperty property(const AppSettings& settings, const char* name) {
    const QMetaObject* meta = settings.metaObject();
    return meta->property(meta->indexOfProperty(name));
}

// ---- start ---------------------------------------------------------------------------------------

TEST(AppSettings, AFirstStartGivesTheDefaultsInTableOrderAndWritesNothing) {
    const auto backend = memory();
    const AppSettings settings(backend, ArgumentDomain());
    // Worked out at run time, because the documents folder depends on the user who runs the test.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Veltrane";
    // Names, values and order are compared as one list, so a property that is added, removed or
    // moved fails here until the table follows.
    const std::vector<std::pair<QString, QVariant>> expected = {
        {"sensorHost", QString("sensor")},
        {"simulatedSession", QString()},
        {"mistAPIURL", QString()},
        {"mistOrgID", QString()},
        {"mistSiteID", QString()},
        {"recordingFolder", folder},
        {"referenceClient", QString()},
        {"findInMist", true},
        {"referenceFlowURL", QString()},
        {"referenceFlowRate", QString("200")},
        {"checkForUpdates", true},
        {"notifiedRelease", QString()},
        {"appearance", appearanceValue(Appearance::system)},
    };
    EXPECT_EQ(properties(settings), expected);
    // Defaults are given on reading and not stored, so a first start must leave the count at 0 and
    // the store empty.
    EXPECT_EQ(backend->writes(), 0);
    EXPECT_TRUE(backend->values().empty());
}

TEST(AppSettings, ASimulatedSessionLastsOneRun) {
    const auto backend = memory({{"simulatedSession", QString("/stored/session")}, {"sensorHost", QString("pi")}});
    // Both keys have a stored text and an argument. The stored host must survive the start, the
    // stored session must not.
    AppSettings run(backend, ArgumentDomain::parse({"-simulatedSession", "/tmp/recording", "-sensorHost", "arg-pi"}));
    EXPECT_EQ(run.simulatedSession(), "/tmp/recording");
    EXPECT_EQ(run.sensorHost(), "arg-pi") << "a launch argument counts before a stored text";
    EXPECT_FALSE(backend->value("simulatedSession").isValid()) << "the stored value is removed at start";
    EXPECT_EQ(backend->value("sensorHost"), QString("pi"));

    QSignalSpy changed(&run, &AppSettings::simulatedSessionChanged);
    // Counted after the start, so that what the constructor did to the store does not blur whether
    // the assignment writes.
    const int writes = backend->writes();
    run.setSimulatedSession("/other");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(backend->writes(), writes) << "never stored";

    // Puts a session back behind the settings' back, as a leftover the next start has to ignore.
    // That start has no arguments, so neither the stored session nor the earlier "/other" may
    // appear.
    backend->setValue("simulatedSession", QString("/stored/again"));
    const AppSettings next(backend, ArgumentDomain());
    EXPECT_EQ(next.simulatedSession(), "");
    // The argument "arg-pi" counted for its run only; the stored "pi" is back.
    EXPECT_EQ(next.sensorHost(), "pi");
}

// Covers three kinds of reading: booleans in their many spellings, text settings that hold
// something else, and text settings that hold a list.
TEST(AppSettings, ReadsStoredValuesByTheirType) {
    struct Case {
        const char* name;
        QVariant stored;
        bool expected;
    };
    // QSettings' file gives a stored false back as the text "false" after a restart; a hand-edited
    // file says no in its own words.
    const std::vector<Case> booleans = {
        {"none", QVariant(), true},
        {"Boolean false", false, false},
        {"Boolean true", true, true},
        {"text false", QString("false"), false},
        {"text FALSE", QString("FALSE"), false},
        {"text true", QString("true"), true},
        {"text yes", QString("yes"), true},
        {"text 0", QString("0"), false},
        {"text no", QString("no"), false},
        {"text No with blanks", QString(" No "), false},
        {"text 1", QString("1"), true},
        {"text off is no word of these", QString("off"), true},
        {"number 0", 0, false},
        {"number 1", 1, true},
    };
    for (const auto& c : booleans) {
        SCOPED_TRACE(c.name);
        std::map<QString, QVariant> values;
        // An invalid QVariant stands for a missing key, so the map stays empty and the default,
        // true, is expected. Both Boolean settings get the same value, as they must read alike.
        if (c.stored.isValid()) values = {{"findInMist", c.stored}, {"checkForUpdates", c.stored}};
        const AppSettings settings(memory(values), ArgumentDomain());
        EXPECT_EQ(settings.findInMist(), c.expected);
        EXPECT_EQ(settings.checkForUpdates(), c.expected);
    }

    // A value that is not a text reads as absent for a text setting.
    const AppSettings odd(memory({{"sensorHost", 7}, {"referenceFlowRate", true}, {"mistSiteID", QString("site")}}),
                          ArgumentDomain());
    // The number 7 is not turned into "7" and true not into "true": both give way to the defaults,
    // while the text beside them is still read.
    EXPECT_EQ(odd.sensorHost(), "sensor");
    EXPECT_EQ(odd.referenceFlowRate(), "200");
    EXPECT_EQ(odd.mistSiteID(), "site");

    // A hand-written text with a comma in it reaches the settings as the file's list: it is that
    // text, never the default in its place.
    const AppSettings listed(memory({{"recordingFolder", QStringList{"/home/u/My recordings", "2024"}},
                                     {"sensorHost", QStringList{"lab", "pi"}}}),
                             ArgumentDomain());
    // The parts are joined again with a comma and a blank: "lab" and "pi" give "lab, pi".
    EXPECT_EQ(listed.recordingFolder(), "/home/u/My recordings, 2024");
    EXPECT_EQ(listed.sensorHost(), "lab, pi");
}

// The match is exact, so "Dark" and " dark" fall back to system, as do a number, an empty text and
// a missing value.
TEST(Appearance, ReadsOnlyTheThreeStoredTexts) {
    const std::vector<std::pair<QVariant, Appearance>> cases = {
        {QString("light"), Appearance::light}, {QString("dark"), Appearance::dark},
        {QString("system"), Appearance::system}, {QString("Dark"), Appearance::system},
        {QString(" dark"), Appearance::system}, {QString(), Appearance::system},
        {2, Appearance::system}, {QVariant(), Appearance::system},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.toString().toStdString());
        std::map<QString, QVariant> values;
        if (stored.isValid()) values["appearance"] = stored;
        const auto backend = memory(values);
        // The free function reads the appearance from a backend without an AppSettings. Both ways
        // must agree on each case.
        EXPECT_EQ(storedAppearance(*backend, ArgumentDomain()), expected);
        EXPECT_EQ(AppSettings(backend, ArgumentDomain()).appearance(), expected);
    }
    // A launch argument wins here too: "light" is stored, "dark" is given and counts.
    EXPECT_EQ(storedAppearance(*memory({{"appearance", QString("light")}}), ArgumentDomain::parse({"-appearance", "dark"})),
              Appearance::dark);
    // Each appearance must survive the way to its stored text and back, or a chosen one would be
    // lost at the next start.
    for (const auto appearance : allAppearances) EXPECT_EQ(appearanceFromRaw(rawValue(appearance)), appearance);
    EXPECT_EQ(label(Appearance::dark), "Dark");
}

TEST(AppSettings, CarriesTheLegacyMistPortOver) {
    struct Case {
        const char* name;
        QString port;
        std::map<QString, QVariant> stored; // besides "mistPort"
        QString apiURL;
        QString orgID;
    };
    const QString org = "0a1b2c3d-0000-4000-8000-000000000001";
    const std::vector<Case> cases = {
        {"a portal address", " https://manage.mist.com/admin/?org_id=" + org + "#!dashboard ", {},
         "https://api.mist.com", org},
        {"a portal address with a port", "https://manage.eu.mist.com:8443/?org_id=o1", {},
         "https://api.eu.mist.com:8443", "o1"},
        // Not https, so no portal: the host and the item are still taken, the port not.
        {"a portal's host over http", "http://manage.ac2.mist.com:8080/admin?x=1&org_id=o2&org_id=o3", {},
         "https://api.ac2.mist.com", "o2"},
        {"only an org_id", "https://example.com/?org_id=o4", {}, "", "o4"},
        {"a portal with an empty org_id", "https://manage.mist.com/?org_id=", {}, "https://api.mist.com", ""},
        {"neither form", "  api.gc1.mist.com \t", {}, "api.gc1.mist.com", ""},
        {"keys already set", "https://manage.mist.com/?org_id=o5",
         {{"mistAPIURL", QString("https://api.gc2.mist.com")}, {"mistOrgID", QString()}}, "https://api.gc2.mist.com", ""},
        {"keys that hold no text", "https://manage.mist.com/?org_id=o6", {{"mistAPIURL", 5}, {"mistOrgID", false}},
         "https://api.mist.com", "o6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's stored keys and the old key are put in one store before the settings are
        // made, because the carrying over happens in the constructor.
        auto values = c.stored;
        values["mistPort"] = c.port;
        const auto backend = memory(values);
        const AppSettings settings(backend, ArgumentDomain());
        EXPECT_EQ(settings.mistAPIURL(), c.apiURL);
        EXPECT_EQ(settings.mistOrgID(), c.orgID);
        EXPECT_EQ(backend->value("mistAPIURL"), c.apiURL) << "an empty derived value is written too";
        EXPECT_EQ(backend->value("mistOrgID"), c.orgID);
        // The old key is removed, so the next start has nothing to derive again and later changes
        // to the new keys stay.
        EXPECT_FALSE(backend->value("mistPort").isValid());
    }
}

// ---- assignment ----------------------------------------------------------------------------------

TEST(AppSettings, EveryAssignmentWritesAndOnlyAChangeNotifies) {
    // The value as the property takes it and the value as the backend keeps it differ for the
    // appearance, an enum on one side and a text on the other.
    struct Case {
        const char* property;
        QVariant value;
        QVariant stored; // as the backend holds it
    };
    // The simulated session is left out because it is not stored; it has a test of its own above.
    const std::vector<Case> cases = {
        {"sensorHost", QString("lab-pi"), QString("lab-pi")},
        {"mistAPIURL", QString("https://api.mist.com"), QString("https://api.mist.com")},
        {"mistOrgID", QString("org"), QString("org")},
        {"mistSiteID", QString("site"), QString("site")},
        {"recordingFolder", QString("/data/rec"), QString("/data/rec")},
        {"referenceClient", QString("Pixel"), QString("Pixel")},
        {"findInMist", false, false},
        {"referenceFlowURL", QString("https://example.com/f"), QString("https://example.com/f")},
        {"referenceFlowRate", QString("500"), QString("500")},
        {"checkForUpdates", false, false},
        {"notifiedRelease", QString("1.2.0"), QString("1.2.0")},
        {"appearance", appearanceValue(Appearance::dark), QString("dark")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        const auto backend = memory();
        AppSettings settings(backend, ArgumentDomain());
        const QMetaProperty p = property(settings, c.property);
        ASSERT_TRUE(p.isValid());
        // Takes the signal from the property itself, so the table needs no signal names and a
        // property tied to the wrong signal fails the counts below.
        QSignalSpy changed(&settings, p.notifySignal());

        // The value it already has: written, no signal.
        ASSERT_TRUE(p.write(&settings, p.read(&settings)));
        // Writing the default back stores it although nothing changed. From then on the key is
        // present in the store.
        EXPECT_EQ(backend->writes(), 1);
        EXPECT_EQ(changed.count(), 0);

        // The same new value is set twice: both are written, which brings the count from 1 to 3,
        // but only the first is a change and signals.
        ASSERT_TRUE(p.write(&settings, c.value));
        ASSERT_TRUE(p.write(&settings, c.value));
        EXPECT_EQ(backend->writes(), 3);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(p.read(&settings), c.value);
        const QVariant stored = backend->value(c.property);
        EXPECT_EQ(stored, c.stored);
        // The type is compared as well, since QVariant can find a Boolean and a number of the same
        // value equal.
        EXPECT_EQ(stored.typeId(), c.stored.typeId());

        // The next run has to read back the same property value from what was stored, for the
        // appearance by way of its text.
        const AppSettings next(backend, ArgumentDomain());
        EXPECT_EQ(property(next, c.property).read(&next), c.value);
    }
}

// ---- the Mist client -----------------------------------------------------------------------------

class TokenBox final : public MistTokenStore {
public:
    // Set, replaced and reset between calls to act out a token that is stored, changed and
    // removed.
    std::optional<MistToken> token;
    std::optional<MistToken> read(MistRole role) const override {
        // Other roles get no token, so settings that asked for the wrong role would fail with
        // noToken.
        return role == MistRole::observer ? token : std::nullopt;
    }
};

// Gives the kind of MistError that making the client throws and, if asked, its text. When nothing
// is thrown it records a failure; the kind then returned is one that no test here expects, so the
// comparison fails as well.
MistError::Kind mistFailure(const AppSettings& settings, const MistTokenStore& tokens, std::string* text = nullptr) {
    try {
        settings.mistClient(tokens);
    } catch (const MistError& error) {
        if (text) *text = error.text();
        return error.kind();
    }
    ADD_FAILURE() << "no MistError";
    return MistError::Kind::network;
}

// Walks through the incomplete and invalid configurations. With both parts empty there is no
// client and no error; as soon as one part is set, Mist counts as configured and what is missing
// or wrong is reported by its kind.
TEST(AppSettings, MistClientNeedsBothParts) {
    TokenBox tokens;
    tokens.token = MistToken{"t1"};
    AppSettings settings(memory(), ArgumentDomain());
    EXPECT_FALSE(settings.mistConfigured());
    EXPECT_EQ(settings.mistClient(tokens), nullptr);

    settings.setMistOrgID("  0a1b2c3d-0000-4000-8000-000000000002 ");
    EXPECT_TRUE(settings.mistConfigured());
    // Starts with a text of its own, so that the empty text below is known to come from the error.
    std::string text = "unset";
    EXPECT_EQ(mistFailure(settings, tokens, &text), MistError::Kind::notAnAPIURL);
    EXPECT_EQ(text, "");

    settings.setMistOrgID("");
    settings.setMistAPIURL(" https://api.missing-org.example ");
    EXPECT_TRUE(settings.mistConfigured());
    EXPECT_EQ(mistFailure(settings, tokens), MistError::Kind::missingOrgID);

    settings.setMistOrgID("not-a-uuid");
    EXPECT_EQ(mistFailure(settings, tokens), MistError::Kind::invalidOrgID) << "the configuration's own check";
    // Both parts are wrong now, as the organisation is still "not-a-uuid". The address is
    // reported, so it is checked first, and the error's text names it.
    settings.setMistAPIURL("https://manage.mist.com");
    EXPECT_EQ(mistFailure(settings, tokens, &text), MistError::Kind::notAnAPIURL);
    EXPECT_EQ(text, "https://manage.mist.com");

    // Clients are shared between settings objects, so this case has an address used by no other
    // test, and no client made elsewhere can answer for it.
    settings.setMistAPIURL("https://api.no-token.example");
    settings.setMistOrgID("0a1b2c3d-0000-4000-8000-000000000002");
    tokens.token.reset();
    EXPECT_EQ(mistFailure(settings, tokens), MistError::Kind::noToken);
}

TEST(AppSettings, MistClientIsSharedWhileTheTokenStaysTheSame) {
    TokenBox tokens;
    tokens.token = MistToken{"first"};
    AppSettings settings(memory(), ArgumentDomain());
    settings.setMistAPIURL("https://api.shared.example");
    settings.setMistOrgID("0a1b2c3d-0000-4000-8000-000000000003");
    // Kept in a variable until the end. While it lives, no new client can get its address, so the
    // pointer comparisons below are meaningful.
    const auto client = settings.mistClient(tokens);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->baseURL(), "https://api.shared.example");
    EXPECT_EQ(client->orgID(), "0a1b2c3d-0000-4000-8000-000000000003");

    // Another window's settings, the same parts but for the blanks: the same client.
    AppSettings other(memory(), ArgumentDomain());
    // The blanks and the tab are trimmed before clients are compared, otherwise each spelling
    // would get a client of its own.
    other.setMistAPIURL(" https://api.shared.example\t");
    other.setMistOrgID("0a1b2c3d-0000-4000-8000-000000000003 ");
    EXPECT_EQ(other.mistClient(tokens), client);

    tokens.token = MistToken{"second"};
    // Address and organisation are unchanged here, so only the token can be the reason for a new
    // client. Asking again with the same token gives that new one.
    const auto replaced = settings.mistClient(tokens);
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, client) << "a changed token makes a client of its own";
    EXPECT_NE(replaced->budget(), client->budget()) << "budgets follow the token";
    EXPECT_EQ(settings.mistClient(tokens), replaced);

    tokens.token.reset();
    // Clients for this address and organisation still exist at this point, yet none is handed out:
    // the token is read anew on each call.
    EXPECT_EQ(mistFailure(settings, tokens), MistError::Kind::noToken) << "a removed token is not used on";
}

// ---- the sensor link -----------------------------------------------------------------------------

TEST(AppSettings, MakesTheSshLinkOnlyForAHostName) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // The last case's host text would create this file if ssh took it as an option and ran the
    // command in it.
    const QString marker = scratch.filePath("proxy-ran");

    struct Case {
        QString host;
        // The name ssh is to connect to. It differs from the shown name for an empty host, which
        // connects to "sensor" but keeps its name empty.
        std::optional<std::string> destination; // none: refused
        QString name;
    };
    // Blanks around the host are trimmed, and only then is it checked: " lab-pi " passes, while
    // blanks, controls or format characters inside are refused. Letters beyond ASCII are allowed,
    // as in "capteur-é". A dash in front is refused even when blanks hide it.
    const std::vector<Case> cases = {
        {"", "sensor", ""},
        {"  lab-pi ", "lab-pi", "lab-pi"},
        {"pi@sensor.lab:22", "pi@sensor.lab:22", "pi@sensor.lab:22"},
        {"a b", std::nullopt, "a b"},
        {"lab\tpi", std::nullopt, "lab\tpi"},
        {QString("lab") + QChar(0x07), std::nullopt, QString("lab") + QChar(0x07)},
        // Format characters, invisible where the name is shown: zero-width space, byte order mark,
        // soft hyphen, and one beyond the basic plane (a tag character).
        {QString("sensor") + QChar(0x200B), std::nullopt, QString("sensor") + QChar(0x200B)},
        {QChar(0xFEFF) + QString("sensor"), std::nullopt, QChar(0xFEFF) + QString("sensor")},
        {QString("sen") + QChar(0x00AD) + "sor", std::nullopt, QString("sen") + QChar(0x00AD) + "sor"},
        {QString("sensor") + QString::fromUcs4(U"\U000E0041"), std::nullopt, QString("sensor") + QString::fromUcs4(U"\U000E0041")},
        {QString::fromUtf8("capteur-é"), "capteur-é", QString::fromUtf8("capteur-é")},
        {" -oProxyCommand=touch " + marker, std::nullopt, "-oProxyCommand=touch " + marker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.toStdString());
        AppSettings settings(memory(), ArgumentDomain());
        settings.setSensorHost(c.host);
        if (!c.destination) {
            try {
                settings.makeSensorLink();
                ADD_FAILURE() << "a link was made";
            } catch (const SensorHostError& error) {
                // The refused name appears trimmed and wrapped by isolated(), so that its
                // characters cannot disturb the direction of the sentence around it.
                EXPECT_EQ(error.what(), "The sensor host \u201C" + isolated(c.name.toStdString()) + "\u201D is not a host name.");
            }
            continue;
        }
        const auto made = settings.makeSensorLink();
        EXPECT_EQ(made.name, c.name);
        EXPECT_FALSE(made.simulated);
        const auto* ssh = dynamic_cast<const SSHSensorLink*>(made.link.get());
        ASSERT_NE(ssh, nullptr);
        // Compares with a link built directly from the expected parts, which also covers the path
        // of ssh and the options and not only the host.
        EXPECT_EQ(*ssh, SSHSensorLink(*c.destination, "/usr/bin/ssh", SSHSensorLink::defaultOptions()));
    }
    // Looked at after all the cases, since neither refusing a host nor making a link may start a
    // command.
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(AppSettings, MakesTheSimulatedLinkOverARecording) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // A folder that exists but holds no capture, so the error is about the missing recording and
    // not about a missing folder.
    const fs::path empty = fs::path(scratch.path().toStdString()) / "empty";
    fs::create_directories(empty);
    // One beacon is enough for a recording, and its single record is counted at the end.
    testkit::PcapWriter pcap;
    pcap.add(1'741'010'700.5, testkit::packet(testkit::Radiotap().channel(2412),
                                              testkit::beacon(testkit::mac("02:aa:00:00:00:01"), {testkit::ssid("Lab")})));

    AppSettings settings(memory(), ArgumentDomain::parse({"-simulatedSession", QString::fromStdString(empty.string())}));
    // This host would be refused for its dash. That the error below is about the recording shows
    // that a simulated session is looked at before the host.
    settings.setSensorHost("-not used");
    try {
        settings.makeSensorLink();
        ADD_FAILURE() << "a link was made";
    } catch (const SensorError& error) {
        EXPECT_EQ(error.kind(), SensorError::Kind::notRecorded);
        // Only the folder's last part is named, not the whole path to it.
        EXPECT_EQ(error.command(), "capA.pcap or capB.pcap in empty");
    }

    // The folder's name is outside text inside our words: an override in it ends with the name.
    const struct {
        const char* folder;
        const char* name;
    } cases[] = {
        {"lab run", "simulated: \u2068lab run\u2069"},
        {"Lab\u202Eevil", "simulated: \u2068Lab\u202Eevil\u2069"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path recorded = fs::path(scratch.path().toStdString()) / c.folder;
        fs::create_directories(recorded);
        // Only capA.pcap is written: one of the two captures is enough to make the link.
        pcap.writeFile(recorded / "capA.pcap");
        // The blanks around the path and the slash at its end must go before the last part is
        // taken as the name; "…/lab run/" has to give "lab run" and not an empty name.
        settings.setSimulatedSession(" " + QString::fromStdString(recorded.string()) + "/ ");
        const auto made = settings.makeSensorLink();
        EXPECT_EQ(made.name, QString::fromUtf8(c.name));
        EXPECT_TRUE(made.simulated);
        const auto* simulated = dynamic_cast<const SimulatedSensorLink*>(made.link.get());
        ASSERT_NE(simulated, nullptr);
        EXPECT_EQ(simulated->speed, 1.0);
        EXPECT_EQ(simulated->start->value(), std::nullopt) << "the clock starts with the first command";
        // Both rounds write the same single packet, so a second record would mean that something
        // was read twice.
        EXPECT_EQ(simulated->records.at(Radio::capA).size(), 1u);
    }
}

// ---- what else the settings build ----------------------------------------------------------------

TEST(AppSettings, ParsesTheReferenceFlow) {
    AppSettings settings(memory(), ArgumentDomain());
    // The default rate "200" alone makes no flow; without an address there is none.
    EXPECT_EQ(settings.referenceFlow(), std::nullopt);
    settings.setReferenceFlowURL("  https://files.example/big.bin ");
    // The rate text is multiplied by a thousand, so "200" gives 200'000, and the address is
    // trimmed.
    EXPECT_EQ(settings.referenceFlow(), (ReferenceFlow{"https://files.example/big.bin", 200'000}));
    settings.setReferenceFlowRate("0");
    EXPECT_EQ(settings.referenceFlow(), std::nullopt);
    // The rate leaves zero first, so that the zero of the step before cannot be what refuses the
    // ftp address.
    settings.setReferenceFlowRate("1.5");
    settings.setReferenceFlowURL("ftp://files.example/big.bin");
    EXPECT_EQ(settings.referenceFlow(), std::nullopt);
}

TEST(AppSettings, NamesANewRecording) {
    struct Case {
        const char* name;
        QString label;
        QString stem;
    };
    // What is neither a letter nor a number becomes one dash each and runs are not merged: blank,
    // slash, blank in "Pixel 8 / lab" give three. Marks are first composed with their letter where
    // possible, so "e" and U+0301 become "é", while U+20DD has no composed form and turns into a
    // dash. An emoji gives one dash, although it takes two UTF-16 units.
    const std::vector<Case> cases = {
        {"the example", "Pixel 8 / lab", "2025-03-03-1405-Pixel-8---lab"},
        {"no label", "", "2025-03-03-1405-"},
        {"a decomposed é", QString("Cafe") + QChar(0x0301), "2025-03-03-1405-Caf\u00e9"},
        {"letters and numbers of every script", "Zürich 東京 ٣½", "2025-03-03-1405-Zürich-東京-٣½"},
        {"marks, symbols and controls", QString("a\u0308\u20dd.b\tc\U0001F600") + QChar(0), "2025-03-03-1405-ä--b-c--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppSettings::recordingStem(c.label, march3), c.stem);
    }

    AppSettings settings(memory(), ArgumentDomain());
    settings.setRecordingFolder("/data/recordings");
    // The path is the recording folder joined with the same stem.
    EXPECT_EQ(settings.recordingURL("Pixel 8", march3), fs::path("/data/recordings/2025-03-03-1405-Pixel-8"));
}

// The letters take 1, 2, 3 and 4 bytes in UTF-8. The date and its dash use 16 of the 251 bytes,
// which leaves 235: room for 235 "a" (251 in all), 117 "é" (250), 78 of the third (250) and 58 of
// the last (248).
TEST(AppSettings, CutsALongLabelToFitAFileName) {
    for (const QString& letter : {QString("a"), QString("\u00e9"), QString("\u6771"), QString("\U00020000")}) {
        SCOPED_TRACE(letter.toStdString());
        const QString stem = AppSettings::recordingStem(letter.repeated(300), march3);
        const QByteArray bytes = stem.toUtf8();
        // Room for the "-999" the recording store may add to find a free folder.
        EXPECT_LE(bytes.size(), 251);
        // Less than one 4-byte character may stay unused, so the label is not cut shorter than
        // needed.
        EXPECT_GT(bytes.size(), 251 - 4);
        EXPECT_TRUE(stem.startsWith("2025-03-03-1405-" + letter));
        // Half of a character would not survive the way to UTF-8 and back, so equality shows a
        // clean cut.
        EXPECT_EQ(QString::fromUtf8(bytes), stem) << "cut between characters";
        // The first 16 characters are the date part. The rest must be whole repeats of the letter;
        // the division is needed because the last one has size 2 in a QString.
        EXPECT_EQ(stem.mid(16), letter.repeated(stem.mid(16).size() / letter.size()));
    }
}

TEST(AppSettings, DatesARecordingInThisComputersZone) {
    const char* saved = std::getenv("TZ");
    // Copied, because setenv may change the text that getenv points to. The pointer itself is
    // afterwards used only to tell an unset variable from an empty one.
    const std::string before = saved ? saved : "";
    ::setenv("TZ", "Europe/Amsterdam", 1);
    ::tzset();
    // Made while the other zone is in force and compared after the old one is back, so the zone
    // does not leak into other tests of this process.
    const QString stem = AppSettings::recordingStem("x", march3);
    if (saved) ::setenv("TZ", before.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
    // Amsterdam is one hour ahead of UTC in early March, so 14:05 becomes 1505.
    EXPECT_EQ(stem, "2025-03-03-1505-x");
    // Not a number is no time at all: an en dash takes the date's place and the label still
    // follows.
    EXPECT_EQ(AppSettings::recordingStem("x", std::nan("")), "\u2013-x") << "a date that cannot be written";
}

} // namespace
} // namespace veltrane
