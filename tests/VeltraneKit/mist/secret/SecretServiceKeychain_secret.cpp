// The Keychain store over a real Secret Service. secret-service.sh runs this program on a private
// session bus, once with nothing serving secrets there and once with a keyring daemon of its own.

#include "mist/SecretServiceKeychain.hpp"

#include "decode/TsharkLocation.hpp"
#include "host/Clock.hpp"
#include "host/Log.hpp"
#include "host/ProcessRunner.hpp"
#include "mist/HTTPMistClient.hpp"
#include "mist/MistError.hpp"
#include "secret/RequireSecretBus.hpp"
#include "support/LocalServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace veltrane {
namespace {

// The mark itself is excluded: only entries logged after it count, in log order.
std::vector<std::string> keychainLinesSince(std::uint64_t mark) {
    std::vector<std::string> lines;
    for (const auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "keychain") lines.push_back(entry.message);
    return lines;
}

// Take the mark just before the action under test, because the log is shared by the whole process
// and holds earlier tests' lines. An empty log gives 0, which as a mark covers everything.
std::uint64_t lastLogID() {
    const auto entries = LogStore::shared().entriesSince(0);
    return entries.empty() ? 0 : entries.back().id;
}

TEST(SecretServiceAbsent, ReadFailsWithTheServicesWordsAndHasTokenIsFalse) {
    VELTRANE_REQUIRE_BUS("empty");
    const KeychainMistTokenStore store("nl.veltrane.test", false);
    const auto mark = lastLogID();
    try {
        (void)store.read(MistRole::observer);
        FAIL() << "read without a Secret Service succeeded";
    } catch (const MistError& error) {
        EXPECT_EQ(error.kind(), MistError::Kind::keychain);
        EXPECT_EQ(error.status(), secretServiceFailure);
        const std::string text = error.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("Keychain: ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("Keychain: ").size()) << text;
        EXPECT_EQ(text.find("status"), std::string::npos) << "libsecret gave no message: " << text;
    }
    // The same failure that makes read throw is only a false here, though it is still logged.
    EXPECT_FALSE(store.hasToken(MistRole::observer));
    const auto lines = keychainLinesSince(mark);
    // One line for each of the two calls. The assertion stops the test here, since the next lines
    // index into the list.
    ASSERT_EQ(lines.size(), 2u);
    // Only the prefix up to the space after the status is compared, because the words that follow
    // come from the service.
    EXPECT_EQ(lines[0].rfind("observer read (login): -25291 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("observer attributes (login): -25291 ", 0), 0u) << lines[1];
}

TEST(SecretService, ServesSaveHasTokenReadAndASecondSave) {
    VELTRANE_REQUIRE_BUS("keyring");
    const KeychainMistTokenStore store("nl.veltrane.test", false);
    // Relies on a keyring that holds no observer item yet; the steps below build on each other in
    // order.
    EXPECT_FALSE(store.hasToken(MistRole::observer));
    EXPECT_EQ(store.read(MistRole::observer), std::nullopt);

    store.save("first token", MistRole::observer);
    EXPECT_TRUE(store.hasToken(MistRole::observer));
    EXPECT_FALSE(store.hasToken(MistRole::helpdesk));
    EXPECT_EQ(store.read(MistRole::observer), MistToken{"first token"});

    const auto mark = lastLogID();
    store.save("second token", MistRole::observer);
    // A single line shows that the second save updated the existing item and went no further to an
    // add. The message after the status is empty, hence the trailing space.
    EXPECT_EQ(keychainLinesSince(mark), std::vector<std::string>{"observer update (login): 0 "});
    EXPECT_EQ(store.read(MistRole::observer), MistToken{"second token"});

    // The label is the one the item was made with; another service does not see the item.
    const auto calls = secretServiceKeychainCalls();
    // Built by the store's own helper, so it addresses the very item that the saves wrote.
    auto query = KeychainMistTokenStore::query("nl.veltrane.test", "observer", false);
    query["returnAttributes"] = true;
    const auto attributes = calls.copy(query);
    EXPECT_EQ(attributes.status, 0);
    EXPECT_EQ(attributes.result, KeychainValue(std::string("Veltrane Mist API token (observer)")));
    EXPECT_FALSE(KeychainMistTokenStore("nl.veltrane.other", false).hasToken(MistRole::observer));
}

TEST(SecretService, UpdateAndDeleteOfNoItemAnswerNotFound) {
    VELTRANE_REQUIRE_BUS("keyring");
    // Uses the raw calls rather than the store, to see the statuses themselves.
    const auto calls = secretServiceKeychainCalls();
    const auto query = KeychainMistTokenStore::query("nl.veltrane.test", "helpdesk", false);
    EXPECT_EQ(calls.update(query, {{"value", KeychainData{"x"}}}).status, keychainItemNotFound);
    // Also shows that the failed update created nothing.
    EXPECT_EQ(calls.delete_(query).status, keychainItemNotFound);

    auto attributes = query;
    // The byte 0xFF never occurs in valid UTF-8, so this value tells raw bytes from repaired text.
    attributes["value"] = KeychainData{"a\xff"};
    attributes["label"] = std::string("made here");
    ASSERT_EQ(calls.add(attributes).status, 0);
    // Bytes come back as stored; the store repairs them when it reads.
    auto dataQuery = query;
    dataQuery["returnData"] = true;
    EXPECT_EQ(calls.copy(dataQuery).result, KeychainValue(KeychainData{"a\xff"}));
    // The two stored bytes 61 FF are read as 61 EF BF BD: the bad byte becomes U+FFFD.
    EXPECT_EQ(KeychainMistTokenStore("nl.veltrane.test", false).read(MistRole::helpdesk), MistToken{"a\uFFFD"});
    // Removes the helpdesk item again, and the copy after it confirms that.
    EXPECT_EQ(calls.delete_(query).status, 0);
    EXPECT_EQ(calls.copy(dataQuery).status, keychainItemNotFound);
}

// A token read from the environment and one read from the Secret Service, each sent to the service
// with answers 200, 401 and 403: neither reaches a log entry, the log file, a child's environment
// or tshark's, and each travels only in its request's Authorization header.
TEST(SecretService, TokensLeaveNoTrace) {
    VELTRANE_REQUIRE_BUS("keyring");
    const std::string environmentToken = "env-tok-7c1e93";
    const std::string keychainToken = "kc-tok-5ab0d2";
    const std::string tokens[] = {environmentToken, keychainToken};

    // The process id keeps runs at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("veltrane-hygiene-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Set before anything handles a token, so the file covers the same stretch as the entries
    // after the mark.
    LogStore::shared().setFilePath(folder / "veltrane.log");
    const auto mark = lastLogID();

    ::setenv("VELTRANE_MIST_TOKEN", environmentToken.c_str(), 1);
    (void)tsharkEnvironment(); // made once, from the environment as it is now
    // The helpdesk role gets its token from the keychain, while the other role finds its own in
    // the environment.
    KeychainMistTokenStore::standard().save(keychainToken, MistRole::helpdesk);

    testsupport::TestCertificates certificates;
    std::atomic<int> served{0};
    const std::string answers[] = {testsupport::httpResponse("200 OK", R"({"name": "me"})"),
                                   testsupport::httpResponse("401 Unauthorized", "{}"),
                                   testsupport::httpResponse("403 Forbidden", "{}")};
    testsupport::LocalServer server(
        [&](testsupport::LocalServer::Connection& connection) {
            connection.readRequest();
            // Requests 0 and 3 get 200, 1 and 4 get 401, 2 and 5 get 403. Each role thus meets
            // each answer once, as long as one get sends one request.
            connection.write(answers[served++ % 3]);
        },
        &certificates);
    const MistConfiguration configuration{"https://127.0.0.1:" + std::to_string(server.port()),
                                          "6f4bf402-45f9-11e6-a5a6-0242ac110002"};
    MistTransport transport;
    // The server's certificate comes from the test's own authority, which the client has to be
    // told about.
    transport.caFile = certificates.caFile();
    std::vector<std::string> failures;
    for (const auto role : allMistRoles) {
        const HTTPMistClient client(configuration, MistTokenChain::standard(), role, transport,
                                    std::make_shared<MistRateBudget>(100, 200, std::make_shared<ManualClock>(1000)));
        // The try block is the loop body, so an error ends one request and the next answer is
        // still fetched.
        for (int answer = 0; answer < 3; ++answer) try {
                (void)client.get(MistRequest::fromParts({"self"}));
            } catch (const MistError& error) {
                failures.push_back(error.what());
            }
    }
    // Two roles times the two refusals, 401 and 403; the 200 answers throw nothing.
    EXPECT_EQ(failures.size(), 4u);

    // Each request carries its role's token once, in the Authorization header.
    const auto requests = server.requests();
    // Two roles times three answers. An extra request would also shift which token is expected at
    // which index.
    ASSERT_EQ(requests.size(), 6u);
    for (std::size_t index = 0; index < requests.size(); ++index) {
        // Requests arrive role by role, so 0 to 2 belong to the environment token and 3 to 5 to
        // the keychain token.
        const auto& token = index < 3 ? environmentToken : keychainToken;
        const auto& other = index < 3 ? keychainToken : environmentToken;
        const auto& request = requests[index];
        const auto at = request.find(token);
        ASSERT_NE(at, std::string::npos) << index;
        // Starts one past the first hit, so a second copy anywhere in the request is found.
        EXPECT_EQ(request.find(token, at + 1), std::string::npos) << index;
        EXPECT_EQ(request.find(other), std::string::npos) << index;
        // The header text is 23 characters long, so a token at 100 needs it to start at 77,
        // directly in front. The leading line break ties it to the start of a header line.
        EXPECT_EQ(request.rfind("\r\nAuthorization: Token ", at), at - std::string("\r\nAuthorization: Token ").size())
            << index;
    }

    // The environments of children: inherited through the runner, and tshark's.
    const std::optional<EnvironmentMap> environments[] = {std::nullopt, tsharkEnvironment()};
    std::vector<std::string> childTexts;
    for (const auto& environment : environments) {
        auto out = std::make_shared<DataBuffer>();
        EXPECT_EQ(run("/usr/bin/env", {}, std::nullopt, environment,
                      [out](std::string_view chunk) { out->append(chunk); }, nullptr),
                  0);
        childTexts.push_back(out->bytes());
    }
    // The map is checked directly as well, names and values both.
    for (const auto& [name, value] : tsharkEnvironment()) childTexts.push_back(name + "=" + value);
    ::unsetenv("VELTRANE_MIST_TOKEN");

    std::vector<std::string> logged;
    for (const auto& entry : LogStore::shared().entriesSince(mark)) logged.push_back(entry.message);
    // Without keychain lines the search below would pass on a log that never saw the keychain.
    EXPECT_FALSE(keychainLinesSince(mark).empty());
    std::ifstream file(folder / "veltrane.log", std::ios::binary);
    std::stringstream fileBytes;
    fileBytes << file.rdbuf();
    // Detaches the log from the file before its folder is deleted.
    LogStore::shared().setFilePath(std::nullopt);
    std::filesystem::remove_all(folder);
    // Guards the search of the file in the same way: an empty file would hold no token either.
    EXPECT_NE(fileBytes.str().find("helpdesk read (login): 0"), std::string::npos) << "the log file was not written";

    // Both tokens are looked for in all four places: log entries, log file, child environments and
    // error texts.
    for (const auto& token : tokens) {
        SCOPED_TRACE(token);
        for (const auto& text : logged) EXPECT_EQ(text.find(token), std::string::npos) << text;
        EXPECT_EQ(fileBytes.str().find(token), std::string::npos);
        for (const auto& text : childTexts) EXPECT_EQ(text.find(token), std::string::npos) << text;
        for (const auto& text : failures) EXPECT_EQ(text.find(token), std::string::npos) << text;
    }
}

} // namespace
} // namespace veltrane
