// The token row against a real Secret Service. secret-service.sh runs this program on a private
// session bus, once with nothing serving secrets there and once with a keyring daemon of its own,
// in a home folder made for the run.

#include "SettingsView.hpp"

#include "host/Reaper.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "secret/RequireSecretBus.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace veltrane {
namespace {

// Drives a real settings window over in-memory settings, with the application's own secret store
// behind the token row. `Window` types a token, presses Save and waits for the answer; the tests
// then compare the status line, the token field and what was stored. Each test names the bus it
// needs: on the empty one a failed Save must leave the token in the field and nowhere else, on the
// keyring one a second window must find it.
struct Window {
    std::shared_ptr<MemorySettingsBackend> backend = std::make_shared<MemorySettingsBackend>();
    AppSettings settings{backend, ArgumentDomain::parse({})};
    std::unique_ptr<SettingsView> view;

    Window() {
        auto parts = SettingsView::Parts::application();
        parts.tsharkCheck = [] { return TsharkCheck{}; };
        view = std::make_unique<SettingsView>(settings, nullptr, std::move(parts));
        view->show();
    }
    ~Window() {
        // The view goes before the drain, and both come before `settings` and `backend`, which as
        // members outlive this body.
        view.reset();
        Reaper::shared().drain();
    }
    QLineEdit* token() const { return view->findChild<QLineEdit*>(QStringLiteral("token")); }
    // Pressed, and waited for: the secret store is asked off the window's thread.
    void save(const QString& typed) {
        // insert() adds at the cursor, so a second save after a failed one would append to the
        // token still in the field.
        token()->insert(typed);
        QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("saveToken")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !view->saving(); }, 20000));
    }
    // Both tasks of the showing have ended.
    bool settled() const { return QTest::qWaitFor([&] { return view->tshark().has_value(); }, 20000); }
};

// Every file under the folder whose bytes hold `text`.
std::vector<std::string> filesHolding(const std::filesystem::path& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error_code overloads a folder that can't be opened or stepped through ends the walk
    // instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error); !error && it != std::filesystem::end(it);
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        // Bytes are compared as they are, so a token inside a binary file is found, an encoded or
        // encrypted one not.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.find(text) != std::string::npos) found.push_back(it->path().string());
    }
    return found;
}

TEST(SecretServiceAbsent, SaveShowsTheStoresOwnFailureAndWritesNothingElsewhere) {
    VELTRANE_REQUIRE_BUS("empty");
    Window window;
    ASSERT_TRUE(window.settled());
    EXPECT_FALSE(window.view->tokenSaved());
    EXPECT_EQ(window.token()->placeholderText(), "Observer API token");
    window.save("tok-nowhere-7731");
    ASSERT_TRUE(window.view->mistLine());
    EXPECT_TRUE(window.view->mistLine()->startsWith("Keychain: ")) << window.view->mistLine()->toStdString();
    // The search is for the start of the token, so a shortened copy in the message would be caught
    // too.
    EXPECT_EQ(window.view->mistLine()->indexOf("tok-nowhere"), -1);
    EXPECT_EQ(window.token()->text(), "tok-nowhere-7731") << "kept for another try";
    EXPECT_FALSE(window.view->tokenSaved());
    for (const auto& [key, value] : window.backend->values())
        EXPECT_EQ(value.toString().indexOf("tok-nowhere"), -1) << key.toStdString();
    const char* home = std::getenv("HOME");
    ASSERT_TRUE(home);
    // Comparing with an empty list makes a failure print the paths found.
    EXPECT_EQ(filesHolding(home, "tok-nowhere-7731"), std::vector<std::string>{});
}

TEST(SecretService, SaveStoresTheTrimmedTokenAndAFreshWindowFindsIt) {
    VELTRANE_REQUIRE_BUS("keyring");
    {
        // This window ends with its own in-memory settings, so the second can learn of the token
        // just through the store.
        Window first;
        ASSERT_TRUE(first.settled());
        EXPECT_FALSE(first.view->tokenSaved());
        first.save("tok-keyring-5512 \n");
        EXPECT_EQ(first.view->mistLine(), QString("Token saved."));
        EXPECT_EQ(first.token()->text(), "");
        EXPECT_EQ(first.token()->placeholderText(), "saved in the Keychain");
    }
    EXPECT_EQ(KeychainMistTokenStore::standard().read(MistRole::observer), MistToken{"tok-keyring-5512"});
    Window second;
    ASSERT_TRUE(second.settled());
    // settled() watches the tshark result alone, so the token's lookup is polled for here.
    QTRY_VERIFY(second.view->tokenSaved());
    EXPECT_EQ(second.token()->placeholderText(), "saved in the Keychain");
}

} // namespace
} // namespace veltrane
