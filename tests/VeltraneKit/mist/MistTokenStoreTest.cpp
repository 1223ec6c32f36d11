/*
 * Checks how API tokens are read, saved and moved between the login and the data protection
 * keychain, and how a chain of stores settles on an answer. The stores run on a substitute
 * keychain that records its calls and can be scripted to answer with a given status, so tests can
 * assert the order of calls as well as the items left behind. A mark in the shared log, set before
 * each test, keeps earlier lines out of the comparison. The last tests cover the query's shape,
 * the standard store and the token variables withheld from child processes.
 */
#include "mist/KeychainMistTokenStore.hpp"

#include "MistPrinting.hpp"
#include "SubstituteKeychain.hpp"
#include "host/ChildEnvironment.hpp"
#include "host/Log.hpp"
#include "mist/MistError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The keychain log lines written since the fixture began.
class KeychainStoreTest : public ::testing::Test {
protected:
    // Collecting also checks: a keychain entry with another subsystem or level fails the test that
    // asked for the lines. Entries of other categories are skipped, so unrelated logging does not
    // disturb the comparisons.
    std::vector<std::string> keychainLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : LogStore::shared().entriesSince(mark_))
            if (entry.category == "keychain") {
                EXPECT_EQ(entry.subsystem, "nl.veltrane");
                EXPECT_EQ(entry.level, LogLevel::notice);
                lines.push_back(entry.message);
            }
        return lines;
    }
    // The log store is shared, so the id of its newest entry is remembered and later reads return
    // just what came after it. An empty log gives 0. Tests call this again midway to look at a
    // single operation.
    void markLog() {
        const auto entries = LogStore::shared().entriesSince(0);
        mark_ = entries.empty() ? 0 : entries.back().id;
    }
    void SetUp() override { markLog(); }

    // Stores made by one test all work on the same substitute, so an item saved through one is
    // seen by the next.
    KeychainMistTokenStore store(bool dataProtection) {
        return KeychainMistTokenStore(keychain.service, dataProtection, keychain.keychainCalls());
    }

    SubstituteKeychain keychain;

private:
    std::uint64_t mark_ = 0;
};

// Runs the body and hands back the MistError it throws, so a test can compare the whole error. If
// nothing is thrown, the failure is recorded and some error is still returned, because the caller
// needs a value.
template <class Body>
MistError keychainFailure(Body body) {
    try {
        body();
    } catch (const MistError& error) {
        return error;
    }
    ADD_FAILURE() << "no MistError thrown";
    return MistError::missingOrgID();
}

TEST_F(KeychainStoreTest, ALoginOnlyTokenIsMovedAndThenFoundAtOnce) {
    // The label and the third field differ on purpose from what the store writes. The check on the
    // moved item below thus shows that both are set anew and not copied along.
    keychain.login["observer"] = {"tok-1", "old label", "old"};
    const auto moving = store(true);

    EXPECT_EQ(moving.read(MistRole::observer), MistToken{"tok-1"});
    // The login item is deleted before the new one is written, which is why a failed write has to
    // restore it. Writing tries an update first and adds an item when the update finds none.
    EXPECT_THAT(keychain.calls(), ElementsAre("copy data protection", "copy login", "delete login",
                                              "update data protection", "add data protection"));
    // The substitute answers -25300 for an item that is not there, here to the first read and to
    // the update. The lines are compared whole, with the space after the status.
    EXPECT_THAT(keychainLines(),
                ElementsAre("observer read (data protection): -25300 ", "observer read (login): 0 ",
                            "observer delete (login): 0 ", "observer update (data protection): -25300 ",
                            "observer add (data protection): 0 ",
                            "observer: moved from the login keychain to the data protection keychain"));
    EXPECT_THAT(keychain.login, IsEmpty());
    EXPECT_EQ(keychain.dataProtection.at("observer"),
              (SubstituteKeychain::Item{"tok-1", "Veltrane Mist API token (observer)", "whenUnlocked"}));

    // The second read finds the token in the data protection keychain, so it logs one line and
    // moves nothing.
    markLog();
    EXPECT_EQ(moving.read(MistRole::observer), MistToken{"tok-1"});
    EXPECT_THAT(keychainLines(), ElementsAre("observer read (data protection): 0 "));
}

TEST_F(KeychainStoreTest, WithoutTheEntitlementTheLoginItemIsReadAndStays) {
    keychain.login["helpdesk"] = {"tok-h", "label", "whenUnlocked"};
    keychain.script("copy", "data protection", keychainMissingEntitlement);

    EXPECT_EQ(store(true).read(MistRole::helpdesk), MistToken{"tok-h"});
    // No delete or write follows: without the entitlement the move is not attempted, and the token
    // is served from where it is.
    EXPECT_THAT(keychain.calls(), ElementsAre("copy data protection", "copy login"));
    EXPECT_TRUE(keychain.login.contains("helpdesk"));
    EXPECT_THAT(keychain.dataProtection, IsEmpty());
}

TEST_F(KeychainStoreTest, AFailedMoveWritesTheTokenBackAndReportsTheWrite) {
    keychain.login["observer"] = {"tok-1", "label", "whenUnlocked"};
    // The add fails when the login item is already gone, so the token exists just in memory until
    // it is written back. That takes an update and an add on the login keychain, the last two
    // calls below. The error the caller sees is the one from the failed move.
    keychain.script("add", "data protection", -25293, "refused");

    const auto error = keychainFailure([&] { (void)store(true).read(MistRole::observer); });
    EXPECT_EQ(error, MistError::keychain(-25293, "refused"));
    // A message replaces the number in the text; without one the text shows the status, as in
    // "Keychain: status 0".
    EXPECT_STREQ(error.what(), "Keychain: refused");
    EXPECT_EQ(keychain.login.at("observer").bytes, "tok-1");
    EXPECT_THAT(keychain.dataProtection, IsEmpty());
    EXPECT_THAT(keychain.calls(), ElementsAre("copy data protection", "copy login", "delete login",
                                              "update data protection", "add data protection", "update login",
                                              "add login"));
}

TEST_F(KeychainStoreTest, AFailedDeleteKeepsTheLoginItemAndReturnsNoToken) {
    keychain.login["observer"] = {"tok-1", "label", "whenUnlocked"};
    // A failing delete ends the move before anything is written. The caller gets the error
    // although the token was read, and the login item stays as it was.
    keychain.script("delete", "login", -25244);
    EXPECT_EQ(keychainFailure([&] { (void)store(true).read(MistRole::observer); }), MistError::keychain(-25244));
    EXPECT_TRUE(keychain.login.contains("observer"));
}

TEST_F(KeychainStoreTest, SavingTwiceUpdatesTheItemItMade) {
    for (const bool dataProtection : {false, true}) {
        SCOPED_TRACE(dataProtection);
        keychain.login.clear();
        keychain.dataProtection.clear();
        const auto saving = store(dataProtection);
        saving.save("first", MistRole::observer);
        // Marked between the two saves, so the lines of the first save, which has to add the item,
        // do not count.
        markLog();
        saving.save("second", MistRole::observer);

        const std::string name = dataProtection ? "data protection" : "login";
        auto& items = dataProtection ? keychain.dataProtection : keychain.login;
        EXPECT_EQ(items.at("observer"),
                  (SubstituteKeychain::Item{"second", "Veltrane Mist API token (observer)", "whenUnlocked"}));
        const auto lines = keychainLines();
        // Just the last line is compared in full, because a save for the data protection keychain
        // starts by deleting the login item and logs that as well.
        EXPECT_EQ(lines.back(), "observer update (" + name + "): 0 ");
        for (const auto& line : lines) EXPECT_EQ(line.find(" add "), std::string::npos) << line;
        EXPECT_EQ(saving.read(MistRole::observer), MistToken{"second"});
    }
}

TEST_F(KeychainStoreTest, SavingWithoutTheEntitlementGoesToTheLoginKeychain) {
    // The refused update is not followed by an add to the same keychain. The write starts over on
    // the login keychain, where the update finds nothing, since the save began by deleting that
    // item, and so the add makes it.
    keychain.script("update", "data protection", keychainMissingEntitlement);
    store(true).save("tok", MistRole::observer);
    EXPECT_EQ(keychain.login.at("observer").bytes, "tok");
    EXPECT_THAT(keychain.calls(),
                ElementsAre("delete login", "update data protection", "update login", "add login"));
}

TEST_F(KeychainStoreTest, ReadAnswers) {
    // A case with neither token nor error expects an empty answer: a missing item is not a
    // failure.
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool withoutData;
        std::optional<std::int32_t> status;
        std::optional<std::string> token; // when it reads
        std::optional<MistError> error;   // when it fails
    };
    // Bytes come back untrimmed, and a byte that is not UTF-8 becomes U+FFFD instead of failing
    // the read. The literal with that byte is split because b is a hex digit and would otherwise
    // extend the escape.
    const Case cases[] = {
        {"no item", std::nullopt, false, std::nullopt, std::nullopt, std::nullopt},
        {"kept as stored", std::string(" tok en \n"), false, std::nullopt, std::string(" tok en \n"), std::nullopt},
        {"invalid UTF-8", std::string("a\xff" "b"), false, std::nullopt, std::string("a\uFFFDb"), std::nullopt},
        {"status 0 without data", std::string("tok"), true, std::nullopt, std::nullopt, MistError::keychain(0)},
        {"other status", std::string("tok"), false, -25308, std::nullopt, MistError::keychain(-25308)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        keychain.login.clear();
        if (c.stored) keychain.login["observer"] = {*c.stored, "", ""};
        // Set in each round, so the case that succeeds without data does not affect the next one.
        // Such an answer is an error with status 0, not an empty token.
        keychain.withoutData = c.withoutData;
        if (c.status) keychain.script("copy", "login", *c.status);
        const auto reading = store(false);
        if (c.error) {
            EXPECT_EQ(keychainFailure([&] { (void)reading.read(MistRole::observer); }), *c.error);
        } else {
            const auto token = reading.read(MistRole::observer);
            EXPECT_EQ(token, c.token ? std::optional(MistToken{*c.token}) : std::nullopt);
        }
    }
    EXPECT_STREQ(MistError::keychain(0).what(), "Keychain: status 0");
}

TEST_F(KeychainStoreTest, HasTokenAsksEachKeychainAndNeverFails) {
    keychain.login["observer"] = {"tok", "", ""};
    EXPECT_TRUE(store(true).hasToken(MistRole::observer));
    // The lines say "attributes" and not "read": the question is answered without a read of the
    // token, and the login item is not moved.
    EXPECT_THAT(keychainLines(), ElementsAre("observer attributes (data protection): -25300 ",
                                             "observer attributes (login): 0 "));
    EXPECT_FALSE(store(true).hasToken(MistRole::helpdesk));

    // Both keychains now fail with errors for which read would throw; hasToken turns them into
    // false.
    keychain.script("copy", "data protection", -25308);
    keychain.script("copy", "login", -25291, "no keyring");
    EXPECT_FALSE(store(true).hasToken(MistRole::observer));
    keychain.script("copy", "login", keychainMissingEntitlement);
    EXPECT_FALSE(store(false).hasToken(MistRole::observer));
}

TEST_F(KeychainStoreTest, TheChainStopsAtTheFirstAnswer) {
    keychain.login["observer"] = {"from-keychain", "", ""};
    // One store is shared by the chains below, and its calls are recorded in the fixture's
    // substitute.
    const auto keychainStore = std::make_shared<KeychainMistTokenStore>(store(false));
    const auto environment = [](std::map<std::string, std::string> variables) {
        return std::make_shared<EnvironmentMistTokenStore>(std::move(variables));
    };

    // A set variable wins and the Keychain is not asked.
    EXPECT_EQ(MistTokenChain({environment({{"VELTRANE_MIST_TOKEN", "from-env"}}), keychainStore}).read(MistRole::observer),
              MistToken{"from-env"});
    EXPECT_THAT(keychain.calls(), IsEmpty());
    EXPECT_THAT(keychainLines(), IsEmpty());

    // An empty variable falls through; spaces are kept.
    EXPECT_EQ(MistTokenChain({environment({{"VELTRANE_MIST_TOKEN", ""}}), keychainStore}).read(MistRole::observer),
              MistToken{"from-keychain"});
    EXPECT_EQ(environment({{"VELTRANE_MIST_HELPDESK_TOKEN", " a b "}})->read(MistRole::helpdesk), MistToken{" a b "});
    // Each role has its own variable, so the observer's token is not handed to the helpdesk role.
    EXPECT_EQ(environment({{"VELTRANE_MIST_TOKEN", "x"}})->read(MistRole::helpdesk), std::nullopt);

    // A failing store ends the chain, though a later one has a token.
    keychain.script("copy", "login", -25293, "locked");
    EXPECT_EQ(keychainFailure([&] {
                  (void)MistTokenChain({keychainStore, environment({{"VELTRANE_MIST_TOKEN", "later"}})})
                      .read(MistRole::observer);
              }),
              MistError::keychain(-25293, "locked"));

    // A chain in which no store has a token gives an empty answer and no error, and so does a
    // chain without stores.
    EXPECT_EQ(MistTokenChain({environment({})}).read(MistRole::observer), std::nullopt);
    EXPECT_EQ(MistTokenChain({}).read(MistRole::observer), std::nullopt);
}

TEST(KeychainMistTokenStore, QueriesAndTheStandardStore) {
    // Without data protection the key is left out altogether and not set to false; the comparison
    // of whole maps would show an extra key.
    EXPECT_EQ(KeychainMistTokenStore::query("svc", "observer", false),
              (KeychainQuery{{"class", std::string("genericPassword")},
                             {"service", std::string("svc")},
                             {"account", std::string("observer")}}));
    EXPECT_EQ(KeychainMistTokenStore::query("svc", "helpdesk", true).at("dataProtection"), KeychainValue(true));
    EXPECT_EQ(KeychainMistTokenStore::standard().service(), "nl.veltrane.mist");
    EXPECT_FALSE(KeychainMistTokenStore::standard().dataProtection());
}

// The runner drops from every child exactly the names the environment store reads tokens from.
TEST(EnvironmentMistTokenStore, ItsVariablesAreTheNamesKeptFromChildren) {
    // Both lists are sorted because their orders need not agree. Comparing them whole catches a
    // name missing on either side, so a new role's variable must also be added to
    // secretEnvironmentNames.
    std::vector<std::string> dropped(std::begin(secretEnvironmentNames), std::end(secretEnvironmentNames));
    std::vector<std::string> read;
    for (const auto role : allMistRoles) read.push_back(EnvironmentMistTokenStore::variables().at(role));
    std::ranges::sort(dropped);
    std::ranges::sort(read);
    EXPECT_EQ(dropped, read);
}

} // namespace
} // namespace veltrane
