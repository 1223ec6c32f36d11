// The Keychain store over a real Secret Service. secret-service.sh runs this program on a private
// session bus, once with nothing serving secrets there and once with a keyring daemon of its own.

#include "mist/SecretServiceKeychain.hpp"

#include "host/Log.hpp"
#include "mist/MistError.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace veltrane {
namespace {

// Skips unless the script set up the bus this test needs.
#define VELTRANE_REQUIRE_BUS(kind)                                                                       \
    do {                                                                                                 \
        if (const char* skip = std::getenv("VELTRANE_SECRET_SKIP")) GTEST_SKIP() << skip;                \
        const char* bus = std::getenv("VELTRANE_SECRET_BUS");                                            \
        if (!bus || std::string(bus) != kind)                                                            \
            GTEST_SKIP() << "needs the " kind " session bus that secret-service.sh sets up";             \
    } while (false)

std::vector<std::string> keychainLinesSince(std::uint64_t mark) {
    std::vector<std::string> lines;
    for (const auto& entry : LogStore::shared().entriesSince(mark))
        if (entry.category == "keychain") lines.push_back(entry.message);
    return lines;
}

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
        EXPECT_EQ(text.rfind("Keychain: ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("Keychain: ").size()) << text;
        EXPECT_EQ(text.find("status"), std::string::npos) << "libsecret gave no message: " << text;
    }
    EXPECT_FALSE(store.hasToken(MistRole::observer));
    const auto lines = keychainLinesSince(mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("observer read (login): -25291 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("observer attributes (login): -25291 ", 0), 0u) << lines[1];
}

TEST(SecretService, ServesSaveHasTokenReadAndASecondSave) {
    VELTRANE_REQUIRE_BUS("keyring");
    const KeychainMistTokenStore store("nl.veltrane.test", false);
    EXPECT_FALSE(store.hasToken(MistRole::observer));
    EXPECT_EQ(store.read(MistRole::observer), std::nullopt);

    store.save("first token", MistRole::observer);
    EXPECT_TRUE(store.hasToken(MistRole::observer));
    EXPECT_FALSE(store.hasToken(MistRole::helpdesk));
    EXPECT_EQ(store.read(MistRole::observer), MistToken{"first token"});

    const auto mark = lastLogID();
    store.save("second token", MistRole::observer);
    EXPECT_EQ(keychainLinesSince(mark), std::vector<std::string>{"observer update (login): 0 "});
    EXPECT_EQ(store.read(MistRole::observer), MistToken{"second token"});

    // The label is the one the item was made with; another service does not see the item.
    const auto calls = secretServiceKeychainCalls();
    auto query = KeychainMistTokenStore::query("nl.veltrane.test", "observer", false);
    query["returnAttributes"] = true;
    const auto attributes = calls.copy(query);
    EXPECT_EQ(attributes.status, 0);
    EXPECT_EQ(attributes.result, KeychainValue(std::string("Veltrane Mist API token (observer)")));
    EXPECT_FALSE(KeychainMistTokenStore("nl.veltrane.other", false).hasToken(MistRole::observer));
}

TEST(SecretService, UpdateAndDeleteOfNoItemAnswerNotFound) {
    VELTRANE_REQUIRE_BUS("keyring");
    const auto calls = secretServiceKeychainCalls();
    const auto query = KeychainMistTokenStore::query("nl.veltrane.test", "helpdesk", false);
    EXPECT_EQ(calls.update(query, {{"value", KeychainData{"x"}}}).status, keychainItemNotFound);
    EXPECT_EQ(calls.delete_(query).status, keychainItemNotFound);

    auto attributes = query;
    attributes["value"] = KeychainData{"a\xff"};
    attributes["label"] = std::string("made here");
    ASSERT_EQ(calls.add(attributes).status, 0);
    // Bytes come back as stored; the store repairs them when it reads.
    auto dataQuery = query;
    dataQuery["returnData"] = true;
    EXPECT_EQ(calls.copy(dataQuery).result, KeychainValue(KeychainData{"a\xff"}));
    EXPECT_EQ(KeychainMistTokenStore("nl.veltrane.test", false).read(MistRole::helpdesk), MistToken{"a\uFFFD"});
    EXPECT_EQ(calls.delete_(query).status, 0);
    EXPECT_EQ(calls.copy(dataQuery).status, keychainItemNotFound);
}

} // namespace
} // namespace veltrane
