// The settings window's texts and height as tables: each row a named case.

#include "SettingsLines.hpp"

#include "host/Error.hpp"
#include "host/ReleaseFeed.hpp"
#include "mist/MistError.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace veltrane {
namespace {

using namespace SettingsLines;

// The org the check asks about. Privileges on otherOrg appear in the rows only to show that they
// are left out.
constexpr const char* org = "6f4bf402-45f9-11e6-a5a6-0242ac110002";
constexpr const char* otherOrg = "11111111-2222-3333-4444-555555555555";

// A row with broken JSON fails the expectation and goes on with an empty document, so the
// remaining rows still run and nothing reads an empty optional.
MistSelf self(const std::string& json) {
    const auto decoded = MistJSON::decode(json);
    EXPECT_TRUE(decoded) << json;
    return MistSelf(decoded.value_or(MistJSON()));
}

// The smaller of the form's height and the cap, which is 860 unless a second argument gives
// another: 1400 becomes 860, and 300 under a cap of 200 becomes 200. There is no lower bound, so 0
// stays 0.
TEST(SettingsLines, FittingHeightIsTheFormsOwnUpToTheCap) {
    EXPECT_EQ(fittingHeight(420), 420);
    EXPECT_EQ(fittingHeight(860), 860);
    EXPECT_EQ(fittingHeight(1400), 860);
    EXPECT_EQ(fittingHeight(300, 200), 200);
    EXPECT_EQ(fittingHeight(0), 0);
}

// The line joins two choices. Who: the name, else the email, else the word "token". What: the role
// on the org if a privilege covers all of it, else the number of its sites, else no access. The
// name wins in the first row although an email is there too.
TEST(SettingsLines, MistCheckLine) {
    // Stops right before the value of site_id, so that a row adds its own id and closes the
    // object, as in "s1"} for the first site.
    const std::string site = std::string(R"({"scope":"site","role":"read","org_id":")") + org + R"(","site_id":)";
    struct Case {
        const char* name;
        std::string json;
        std::string line;
    };
    const Case cases[] = {
        {"NameAndAdminOnTheOrg",
         std::string(R"({"name":"Ana","email":"ana@example.org","privileges":[{"scope":"org","role":"admin","org_id":")") + org + "\"}]}",
         "\u2068Ana\u2069: admin on the org."},
        {"EmailOnly", std::string(R"({"email":"ana@example.org","privileges":[{"scope":"org","role":"read","org_id":")") + org + "\"}]}",
         "\u2068ana@example.org\u2069: read on the org."},
        {"NeitherNameNorEmail", std::string(R"({"privileges":[{"scope":"org","role":"write","org_id":")") + org + "\"}]}",
         "token: write on the org."},
        {"OneSite", R"({"name":"Ana","privileges":[)" + site + R"("s1"}]})", "\u2068Ana\u2069: 1 site."},
        {"ThreeSites", R"({"name":"Ana","privileges":[)" + site + R"("s1"},)" + site + R"("s2"},)" + site + R"("s3"}]})",
         "\u2068Ana\u2069: 3 sites."},
        {"OnlyOtherOrgs",
         std::string(R"({"name":"Ana","privileges":[{"scope":"org","role":"admin","org_id":")") + otherOrg +
             R"("},{"scope":"site","role":"admin","org_id":")" + otherOrg + R"(","site_id":"s9"}]})",
         "\u2068Ana\u2069: no access to this org."},
        {"NoPrivilegesAtAll", R"({"name":"Ana","privileges":[]})", "\u2068Ana\u2069: no access to this org."},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure's message, since the rows of a table share the same
        // expectation lines.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mistCheckLine(self(c.json), org), c.line);
    }
}

// A missing token and a refused one have fixed sentences, and a network failure keeps its reason
// after "Mist not reachable: ". Other errors, from Mist or not, give "Mist: " and their what()
// text. The expected line for the invalid org ID is built from that error's own text, so rewording
// the error does not break this row.
TEST(SettingsLines, MistCheckFailures) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string line;
    };
    const Case cases[] = {
        {"NoToken", std::make_exception_ptr(MistError::noToken(MistRole::observer)), "No token saved yet."},
        {"Unauthorized", std::make_exception_ptr(MistError::unauthorized()), "Mist refused the token."},
        {"Network", std::make_exception_ptr(MistError::network("Could not resolve host: api.eu.mist.com")),
         "Mist not reachable: Could not resolve host: api.eu.mist.com"},
        {"AnotherMistError", std::make_exception_ptr(MistError::invalidOrgID("abc")),
         std::string("Mist: ") + MistError::invalidOrgID("abc").what()},
        {"AnotherError", std::make_exception_ptr(std::runtime_error("disk on fire")), "Mist: disk on fire"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mistCheckFailure(c.error), c.line);
    }
}

// An empty optional means that the check has not finished, which differs from a finished check
// that found nothing. With a path, the line depends on whether a version can be read: 4.6.9 comes
// out of the long first row once, although the text repeats it in the parentheses, while a crash
// message or no text at all counts as not having run.
TEST(SettingsLines, TsharkLine) {
    TsharkCheck pinned;
    pinned.path = "/opt/tshark";
    pinned.versionLine = "TShark (Wireshark) 4.6.9 (Git v4.6.9 packaged as 4.6.9-1)";
    TsharkCheck unreadable;
    unreadable.path = "/opt/tshark";
    unreadable.versionLine = "Segmentation fault";
    TsharkCheck silent;
    silent.path = "/opt/tshark";
    struct Case {
        const char* name;
        std::optional<TsharkCheck> check;
        const char* line;
    };
    const Case cases[] = {
        {"NoResultYet", std::nullopt, "Checking"},
        {"PinnedVersion", pinned, "Version 4.6.9"},
        {"PathWithAnUnreadableLine", unreadable, "Did not run"},
        {"PathWithoutALine", silent, "Did not run"},
        {"Nothing", TsharkCheck{}, "Not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tsharkLine(c.check), c.line);
    }
}

// An empty URL means that no flow is wanted, so the rate is not looked at and "abc" does no harm.
// A single space is not empty and is refused as a URL, yet blanks around a good URL or rate are
// accepted. Otherwise the scheme has to be http or https and the rate a number above 0.
TEST(SettingsLines, ReferenceNote) {
    const std::string none = "No flow. This Mac compares only with its own traffic.";
    const std::string usable = "This Mac fetches a small file over the client\u2019s AP to get Block Acks to compare.";
    const std::string unusable = "Not a usable URL and rate.";
    struct Case {
        const char* name;
        const char* url;
        const char* rate;
        const std::string& note;
    };
    const Case cases[] = {
        {"Empty", "", "200", none},
        {"EmptyWhateverTheRate", "", "abc", none},
        {"OneSpace", " ", "200", unusable},
        {"RateZero", "http://server/file", "0", unusable},
        {"RateLetters", "http://server/file", "abc", unusable},
        {"Rate200", "http://server/file", "200", usable},
        {"HttpsWithBlanksAround", " https://server/file ", " 200 ", usable},
        {"NotHttp", "ftp://server/file", "200", unusable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(referenceNote(c.url, c.rate), c.note);
    }
}

// The switch is looked at first: when it is off, even a known new release is not mentioned. When
// it is on, a checker without a result and no checker at all (an empty optional) give the same
// sentence, which names the host asked.
TEST(SettingsLines, UpdateLine) {
    const UpdateChecker::State available = UpdateChecker::Available{{"1.5", "notes", "https://example.org/d"}};
    const UpdateChecker::State upToDate = UpdateChecker::UpToDate{"1.4"};
    const UpdateChecker::State unknown = UpdateChecker::Unknown{};
    const std::string off = "Veltrane does not look for new releases.";
    const std::string asks = "Veltrane asks releases.example.org once a day and sends nothing else.";
    struct Case {
        const char* name;
        bool on;
        std::optional<UpdateChecker::State> state;
        std::string line;
    };
    const Case cases[] = {
        {"OffWhileAvailable", false, available, off},
        {"OffWhileUpToDate", false, upToDate, off},
        {"OffWithoutAChecker", false, std::nullopt, off},
        {"UpToDate", true, upToDate, "1.4 is the latest release."},
        {"Available", true, available, "Veltrane 1.5 is out."},
        {"Unknown", true, unknown, asks},
        {"NoChecker", true, std::nullopt, asks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updateLine(c.on, c.state, "releases.example.org"), c.line);
    }
    // The host goes into the sentence above, so the port and the path are dropped and the letters
    // made small.
    EXPECT_EQ(urlHost("https://Releases.Example.org:8443/download/latest.json"), "releases.example.org");
    // If the built-in URL had no readable host, the sentence would have a gap where the name
    // belongs.
    EXPECT_FALSE(urlHost(HTTPReleaseFeed::defaultURL()).empty());
}

// Slashes at the end do not count as a component, so "/rec/lab//" gives "lab" and not an empty
// name. A path of nothing but the root stays "/", so its row is not blank.
TEST(SettingsLines, PathsShortenedForTheirRows) {
    EXPECT_EQ(lastPathComponent("/rec/2026-01-01-1000-lab"), "2026-01-01-1000-lab");
    EXPECT_EQ(lastPathComponent("/rec/2026-01-01-1000-lab/"), "2026-01-01-1000-lab");
    EXPECT_EQ(lastPathComponent("/rec/lab//"), "lab");
    EXPECT_EQ(lastPathComponent("lab"), "lab");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent(""), "");

    // Home is replaced only where a whole component ends, and a slash at the end of home makes no
    // difference. A home of "/" is left alone: it starts every absolute path, and "/data/rec"
    // would turn into "~/data/rec".
    EXPECT_EQ(abbreviatedHome("/home/ana/Documents/Veltrane", "/home/ana"), "~/Documents/Veltrane");
    EXPECT_EQ(abbreviatedHome("/home/ana", "/home/ana/"), "~");
    EXPECT_EQ(abbreviatedHome("/home/anabel/x", "/home/ana"), "/home/anabel/x") << "a sibling that shares the start";
    EXPECT_EQ(abbreviatedHome("/data/rec", "/home/ana"), "/data/rec");
    EXPECT_EQ(abbreviatedHome("/data/rec", "/"), "/data/rec");
}

// The note depends first on whether some session writes to a folder other than the one shown. One
// such folder is named, with home shortened to "~"; several are only counted.
TEST(SettingsLines, TheRecordingsNoteWhileSessionsRecord) {
    using Folders = std::vector<std::string>;
    struct Case {
        const char* name;
        // All sessions that record now, wherever they write.
        std::size_t recording;
        // Only the folders of sessions that began before the setting changed. In the last row 3
        // sessions record and 2 of them elsewhere, and the note says 2: it counts these folders,
        // not the sessions.
        Folders elsewhere;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases{
        {"no session records", 0, {}, std::nullopt},
        {"one records into the folder shown", 1, {}, "A session records now: a folder chosen here is used from the next session on."},
        {"two record into it", 2, {}, "2 sessions record now: a folder chosen here is used from the next session on."},
        {"the folder changed since one began", 1, {"/home/ana/Documents/Veltrane/session-3"},
         "A session records into ~/Documents/Veltrane/session-3 until it ends; the new folder is used from the next "
         "session on."},
        {"two began elsewhere", 3, {"/data/a/session", "/data/b/session"},
         "2 sessions record into the folders they began in until they end; the new folder is used from the next session on."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recordingsNote(c.recording, c.elsewhere, "/home/ana"), c.note);
    }
}

} // namespace
} // namespace veltrane
