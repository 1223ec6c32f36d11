// The settings window offscreen, driven by object name on the settings' memory backend: its
// sections and height, the Appearance and Developer rows, the Mist token and check (and a quit's
// wait for a token being saved), the files and updates sections, and the two tasks of a showing.

#include "SettingsFixture.hpp"
#include "host/IsolatedText.hpp"
#include "kit/HangGuard.hpp"

#include "CheckerRig.hpp"
#include "Screens.hpp"
#include "SettingsComponents.hpp"

#include "Environment.hpp"
#include "HouseControls.hpp"
#include "InUse.hpp"
#include "InkText.hpp"
#include "NewSessionChecks.hpp"
#include "SessionStore.hpp"
#include "SheetParts.hpp"
#include "Theme.hpp"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace veltrane {
namespace {

using settingstest::Gate;
using settingstest::json;
using settingstest::org;
using settingstest::SettingsWindow;

// A check that found tshark and has no failed field listing, so the problem label stays hidden.
// The default tsharkResult of the fixture is the opposite case: with it the row reads "Not found"
// and the label shows.
TsharkCheck pinnedCheck() {
    TsharkCheck check;
    check.path = "/opt/veltrane/tshark";
    check.versionLine = "TShark (Wireshark) 4.6.9 (Git v4.6.9 packaged as 4.6.9-1)";
    return check;
}

// A null row gives an empty string, so a comparison with an expected text fails as an ordinary
// expectation instead of a null dereference ending the run.
QString shown(const LineText* text) { return text ? text->text() : QString(); }

// Where a person clicks a check box: on its mark.
void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(7, box->height() / 2)); }

TEST_F(SettingsWindow, SevenSectionsInOrderEachButTheFirstUnderAHairline) {
    tsharkResult = pinnedCheck();
    show();
    std::vector<SettingsSection*> sections;
    // children() gives the direct children in the order they were added, with the layout among
    // them, so the cast picks out the sections. What is compared below is therefore the order of
    // the children, not their places on screen.
    for (auto* child : find<QWidget>("settingsForm")->children())
        if (auto* section = qobject_cast<SettingsSection*>(child)) sections.push_back(section);
    std::vector<QString> titles;
    for (auto* section : sections) titles.push_back(section->title());
    EXPECT_EQ(titles, (std::vector<QString>{"Mist", "Sensor", "Compare with this Mac", "Files", "Updates", "Appearance", "Developer"}));
    // RGB32 pixels read back with an alpha of 0xFF. The theme's colours get the same alpha byte
    // before a comparison, or a colour held without one would differ from an equal pixel.
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb hairline = Theme::hairline.light | 0xFF000000u;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(titles[i].toStdString());
        EXPECT_EQ(sections[i]->isFirst(), i == 0);
        // The middle of the section's top edge, in the window's coordinates. It is used directly
        // as a pixel position in the grab, which fits as long as the grab has one pixel for each
        // unit of the window.
        const QPoint top = sections[i]->mapTo(view.get(), QPoint(sections[i]->width() / 2, 0));
        // Both directions are checked in one comparison: the pixel has to be the hairline for
        // sections 1 to 6 and has to be something else for section 0.
        EXPECT_EQ(image.pixel(top) == hairline, i != 0) << "the rule over the section's top edge";
    }
    EXPECT_EQ(image.pixel(QPoint(3, 3)) | 0xFF000000u, Theme::surface.light | 0xFF000000u) << "the window's ground";
    EXPECT_EQ(view->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(find<QPushButton>("saveToken")->style()->inherits("veltrane::HouseStyle"));
}

TEST_F(SettingsWindow, TheWindowIs600WideAndAsTallAsTheFormUpTo860) {
    tsharkResult = pinnedCheck();
    show();
    auto* form = find<QWidget>("settingsForm");
    auto* bar = find<QScrollArea>("settingsScroll")->verticalScrollBar();
    // The expected height is asked of the form itself instead of being written down, since it
    // changes with the fonts of the machine that runs the test.
    const int natural = form->heightForWidth(SettingsView::windowWidth);
    // The size comparison below means something only for a form under the cap: at a natural height
    // of 900 the window would stop at 860 and differ from it. These two stop the test if the form
    // has left that range.
    ASSERT_GT(natural, 300);
    ASSERT_LT(natural, 860);
    EXPECT_EQ(view->size(), QSize(600, natural));
    EXPECT_EQ(bar->maximum(), 0) << "a form that fits does not scroll";

    // A tshark problem of many lines makes the form taller than the cap: the window stops at 860
    // and scrolls; a later showing without it shrinks the window back.
    TsharkCheck failing = pinnedCheck();
    // The optional needs a value before anything can be appended through it. The loop then adds 38
    // characters 120 times, 4560 in all, which wraps to far more than the room left under 860.
    failing.fieldCheckFailed = std::string();
    for (int i = 0; i < 120; ++i) failing.fieldCheckFailed->append("field listing answered nothing useful ");
    // The tshark check runs once per showing, so a new result reaches the window through a hide
    // and a show. The result has to be set between the two, before the check of the next showing
    // reads it.
    view->hide();
    tsharkResult = failing;
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("tsharkProblem")->isVisible(); }, 10000));
    // The label becoming visible does not mean the window has its new size yet, so the size and
    // the scroll range are waited for.
    QTRY_COMPARE(view->size(), QSize(600, 860));
    QTRY_VERIFY(bar->maximum() > 0);
    EXPECT_EQ(view->sizeHint(), QSize(600, 860));

    view->hide();
    tsharkResult = pinnedCheck();
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find<QLabel>("tsharkProblem")->isVisible(); }, 10000));
    QTRY_COMPARE(view->size(), QSize(600, natural));
}

TEST_F(SettingsWindow, AppearancePickerStoresTheChoiceAtOnce) {
    show();
    auto* picker = find<HousePicker>("appearance");
    EXPECT_EQ(picker->label(), "System");
    QStringList offered;
    for (auto* action : picker->menu()->actions()) offered << action->text();
    EXPECT_EQ(offered, (QStringList{"System", "Light", "Dark"}));
    // The third entry is Dark, as the list above has just confirmed. trigger() runs the action
    // without opening the menu, which would need a popup to be handled.
    picker->menu()->actions()[2]->trigger();
    EXPECT_EQ(settings.appearance(), Appearance::dark);
    EXPECT_EQ(backend->values().at("appearance").toString(), "dark");
    EXPECT_EQ(picker->label(), "Dark");
    // No event loop turns between this call and the expectations, so the picker has to follow the
    // settings' change within the call itself.
    settings.setAppearance(Appearance::light);
    EXPECT_EQ(picker->label(), "Light") << "a change made elsewhere shows";
    EXPECT_EQ(picker->selection().toString(), "light");
}

TEST_F(SettingsWindow, SimulatedSessionRowChooseAndClear) {
    show();
    auto* path = find<SettingsPath>("simulatedSession");
    auto* clear = find<QPushButton>("clearSimulatedSession");
    EXPECT_EQ(shown(path), "none");
    EXPECT_EQ(path->toolTip(), "");
    EXPECT_FALSE(clear->isVisible());

    // An empty answer plays the person who cancels the panel. The panel is still recorded in
    // panels, which is how the test knows that it was opened.
    panelAnswer.reset();
    QTest::mouseClick(find<QPushButton>("chooseSimulatedSession"), Qt::LeftButton);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0], std::pair(QString("Session for the simulated sensor"), false));
    EXPECT_EQ(settings.simulatedSession(), "") << "a cancelled panel changes nothing";

    // The path ends in a slash on purpose. The setting keeps it as given, while the row shows the
    // last folder's name, "2026-01-01-1000-lab", where simply taking the text after the last slash
    // would show nothing.
    panelAnswer = QStringLiteral("/rec/2026-01-01-1000-lab/");
    QTest::mouseClick(find<QPushButton>("chooseSimulatedSession"), Qt::LeftButton);
    EXPECT_EQ(settings.simulatedSession(), "/rec/2026-01-01-1000-lab/");
    EXPECT_EQ(shown(path), "2026-01-01-1000-lab");
    EXPECT_EQ(path->toolTip(), plainToolTip("/rec/2026-01-01-1000-lab/"));
    EXPECT_TRUE(clear->isVisible());
    EXPECT_FALSE(backend->values().contains("simulatedSession")) << "it lasts one run";

    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(settings.simulatedSession(), "");
    EXPECT_EQ(shown(path), "none");
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(SettingsWindow, MistFieldsWriteAsTypedAndCheckNeedsAConfiguration) {
    show();
    auto* url = find<QLineEdit>("mistAPIURL");
    auto* orgField = find<QLineEdit>("mistOrgID");
    auto* save = find<QPushButton>("saveToken");
    auto* check = find<QPushButton>("checkToken");
    EXPECT_EQ(url->placeholderText(), "https://api.eu.mist.com");
    EXPECT_EQ(orgField->placeholderText(), "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(find<QLineEdit>("token")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QLineEdit>("token")->placeholderText(), "Observer API token");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(find<QWidget>("mistStatusLine")->isVisible());

    // Typing changes the field alone; the setting is written when Return ends the editing. The
    // write count of 0 here and 1 after Return shows that the 23 or so keys of the address do not
    // each cost a write.
    QTest::keyClicks(url, "https://api.eu.mist.com");
    EXPECT_EQ(backend->writes(), 0) << "nothing stored while the editing goes on";
    QTest::keyClick(url, Qt::Key_Return);
    EXPECT_EQ(settings.mistAPIURL(), "https://api.eu.mist.com");
    EXPECT_EQ(backend->values().at("mistAPIURL").toString(), "https://api.eu.mist.com");
    EXPECT_EQ(backend->writes(), 1) << "one write for the word";
    // Check is judged by the text in the fields, not by the stored settings: it turns on here
    // while mistOrgID() is still empty.
    QTest::keyClicks(orgField, org);
    EXPECT_TRUE(check->isEnabled()) << "Check follows what is typed";
    EXPECT_EQ(settings.mistOrgID(), "");
    QTest::keyClick(orgField, Qt::Key_Return);
    EXPECT_EQ(settings.mistOrgID(), org);

    // The field holds two blanks and Save stays off; with the x it holds "  x", which has
    // something left after trimming.
    QTest::keyClicks(find<QLineEdit>("token"), "  ");
    EXPECT_FALSE(save->isEnabled()) << "blanks alone would replace the stored token with nothing";
    QTest::keyClicks(find<QLineEdit>("token"), "x");
    EXPECT_TRUE(save->isEnabled());
    // These go past the fields: Check has to react to a change made elsewhere as well as to
    // typing. Blanks count as no organisation.
    settings.setMistOrgID("   ");
    settings.setMistAPIURL("");
    EXPECT_FALSE(check->isEnabled());
}

// A word typed is stored once, when its editing ends: on Return, or once the typing rests.
TEST_F(SettingsWindow, TenKeysInAFieldCostOneSave) {
    const settingstest::Folder folder;
    // The backend may call the saver on another thread, so the count is atomic and the list has a
    // mutex. All three are declared before the backend, because the saver holds references to them
    // and they have to outlive it.
    std::atomic<int> saves{0};
    std::vector<QSettingsBackend::Changes> saved;
    std::mutex mutex;
    const auto fileBackend = std::make_shared<QSettingsBackend>(
        folder.file(), [&](const QString& file, const QSettingsBackend::Changes& changes) {
            {
                std::lock_guard lock(mutex);
                saved.push_back(changes);
            }
            // The count rises after the list was filled, so a reader who sees 1 also finds the
            // first entry. It rises before the file is written, so the count alone does not say
            // that a save has ended; waitForSaves does.
            ++saves;
            return QSettingsBackend::saveToFile(file, changes);
        });
    // The settings are declared before the window that refers to them, so the window is destroyed
    // first. The fixture's memory backend has no part in this test.
    AppSettings fileSettings(fileBackend, ArgumentDomain::parse({}));
    SettingsView own(fileSettings, nullptr, parts());
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    auto* host = own.findChild<QLineEdit*>("sensorHost");
    ASSERT_TRUE(host);
    // The field may open with a value of its own; emptied, it makes the typed word the whole value
    // that is expected in the save.
    host->clear();
    for (const char key : std::string("lab-pi-one")) {
        // The event loop turns after each key so that a save queued by a key would run now and
        // show in the count, instead of being merged unseen with the one on Return.
        QTest::keyClick(host, key);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(saves.load(), 0) << "no save while the keys come";
    QTest::keyClick(host, Qt::Key_Return);
    ASSERT_TRUE(fileBackend->waitForSaves(10));
    EXPECT_EQ(saves.load(), 1);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved.front().at("sensorHost"), QVariant(QString("lab-pi-one")));
    }
    // Three more keys and no Return: the pause in the typing stores them.
    QTest::keyClicks(host, "two");
    // Only the three keys came since the first save, and no Return, so the second save can come
    // from nothing but the pause. The keys go in at the end of the text: "lab-pi-one" and "two"
    // give "lab-pi-onetwo".
    QTRY_COMPARE_WITH_TIMEOUT(saves.load(), 2, 5000);
    EXPECT_EQ(fileSettings.sensorHost(), "lab-pi-onetwo");
    EXPECT_FALSE(own.findChild<QLabel*>("settingsProblem")->isVisible());
}

// A change the settings file cannot take: the sentence stands above the sections, the value holds
// for the run, and a save that works again takes the sentence away.
TEST_F(SettingsWindow, ASettingThatCannotBeSavedIsSaidAboveTheSections) {
    const settingstest::Folder folder;
    {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the backend opens the file. Keys without a group stand under [General] in an
        // INI file of QSettings.
        std::ofstream(folder.file().toStdString()) << "[General]\nsensorHost=old-pi\n";
    }
    const auto fileBackend = std::make_shared<QSettingsBackend>(folder.file());
    AppSettings fileSettings(fileBackend, ArgumentDomain::parse({}));
    SettingsView own(fileSettings, nullptr, parts());
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    auto* problem = own.findChild<QLabel*>("settingsProblem");
    ASSERT_TRUE(problem);
    EXPECT_FALSE(problem->isVisible());
    // The file's folder becomes a plain file: no user can write there.
    const std::string aside = folder.path.string() + ".aside";
    // The folder is moved, not deleted, so that the old file can come back later. A path below a
    // plain file fails with "Not a directory" even for root, whom missing write permissions would
    // not stop.
    std::filesystem::rename(folder.path, aside);
    std::ofstream(folder.path) << "not a folder";
    auto* host = own.findChild<QLineEdit*>("sensorHost");
    QTest::keyClicks(host, "2");
    QTest::keyClick(host, Qt::Key_Return);
    QTRY_VERIFY(problem->isVisible());
    EXPECT_EQ(problem->text(), "Settings cannot be saved: " + QString::fromStdString(isolated(folder.file().toStdString())) + " could not be read: Not a directory.");
    EXPECT_EQ(host->text(), "old-pi2");
    EXPECT_EQ(fileSettings.sensorHost(), "old-pi2") << "the value holds for the run";
    // Both tops are mapped into the window before they are compared, since the y of a widget
    // counts from its own parent.
    EXPECT_LT(problem->mapTo(&own, QPoint(0, 0)).y(), own.findChild<QWidget*>("mistSection")->mapTo(&own, QPoint(0, 0)).y());
    QCoreApplication::processEvents();
    testing::saveShot(testing::grabbed(own), "settings-cannot-be-saved.png");

    // The plain file has to go first: a folder cannot be renamed onto an existing file. The
    // settings file comes back with its old content, "old-pi".
    std::filesystem::remove(folder.path);
    std::filesystem::rename(aside, folder.path);
    QTest::keyClicks(host, "3");
    QTest::keyClick(host, Qt::Key_Return);
    QTRY_VERIFY(!problem->isVisible());
    // A second backend on the same file reads what is on disk, not what the first holds in memory.
    // "old-pi23" contains the 2 whose save failed and the 3 typed later, so the value held for the
    // run reached the file after all.
    EXPECT_EQ(AppSettings(std::make_shared<QSettingsBackend>(folder.file()), ArgumentDomain::parse({})).sensorHost(),
              "old-pi23");
}

TEST_F(SettingsWindow, SaveStoresTheTrimmedTokenAndEmptiesTheField) {
    show();
    auto* token = find<QLineEdit>("token");
    // The trailing blank and newline stand for what a paste may bring along; "tok-123" is expected
    // in the store without them.
    token->insert("tok-123 \n");
    QTest::mouseClick(find<QPushButton>("saveToken"), Qt::LeftButton);
    // The save runs on another thread, which writes into the keychain's map. Reading the map has
    // to wait until the save has ended.
    QTRY_VERIFY(!view->saving());
    ASSERT_TRUE(keychain.login.contains("observer"));
    EXPECT_EQ(keychain.login.at("observer").bytes, "tok-123");
    EXPECT_EQ(token->text(), "");
    EXPECT_EQ(token->placeholderText(), "saved in the Keychain");
    EXPECT_TRUE(view->tokenSaved());
    EXPECT_EQ(view->mistLine(), QString("Token saved."));
    EXPECT_TRUE(find<QWidget>("mistStatusLine")->isVisible());
    EXPECT_EQ(find<ClampedText>("mistLine")->text(), "Token saved.");
    EXPECT_FALSE(find<QPushButton>("saveToken")->isEnabled());
}

// A quit right after Save, the window closed meanwhile, waits within its bound for the secret
// store, as a keyring that is slow to answer holds it: the token is stored once the quit's wait
// returns.
TEST_F(SettingsWindow, AQuitWaitsForATokenBeingSaved) {
    const testkit::HangGuard guard("a quit's wait for a token being saved", std::chrono::seconds(60));
    // The gate is shared because the lambda below keeps its own copy: the store's call may outlast
    // the window and the objects made here.
    auto gate = std::make_shared<Gate>();
    gate->close();
    auto p = parts();
    const auto calls = keychain.keychainCalls();
    // A real set of fake calls with one exchanged: add stops at the gate before it stores. Nothing
    // is stored under "observer" yet, so this save comes to add and holding that one call is
    // enough.
    p.keychain = KeychainMistTokenStore(keychain.service, false,
                                        KeychainCalls{calls.copy, calls.update,
                                                      [calls, gate](const KeychainQuery& attributes) {
                                                          gate->pass();
                                                          return calls.add(attributes);
                                                      },
                                                      calls.delete_});
    view = std::make_unique<SettingsView>(settings, nullptr, p);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    find<QLineEdit>("token")->insert("tok-123");
    QTest::mouseClick(find<QPushButton>("saveToken"), Qt::LeftButton);
    // The save has to be inside the store before the window goes. Without this wait the window
    // could be gone before the save began, and the test would not show what a quit does with one
    // under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() == 1; }, 3000)) << "the save never reached the store";
    // The window is destroyed while the save is held, so from here on the token depends on the
    // save itself and on the quit's wait.
    view.reset();
    // The store answers only once the quit waits.
    std::atomic<bool> waiting{false};
    // A second thread has to open the gate, because this one is blocked in awaitQuit by then.
    std::thread store([&] {
        while (!waiting) std::this_thread::yield();
        gate->open();
    });
    // Raised one statement before the wait, the last moment at which this thread can still do it.
    waiting = true;
    // The bound of 30 seconds lies under the 60 of the hang guard, so a wait that runs out is
    // reported by the expectation below and not as a hang.
    SessionStore::awaitQuit({}, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    // An EXPECT and not an ASSERT: an early return would destroy a thread that was not joined,
    // which ends the whole program.
    EXPECT_TRUE(keychain.login.contains("observer")) << "the quit did not wait for the token";
    store.join();
}

TEST_F(SettingsWindow, AStoreFailureKeepsTheTypedToken) {
    // Scripted before the click, so that the first add fails with this code and text. The text has
    // to reach the status line, and the typed token stays in the field for another try.
    keychain.script("add", "login", -25308, std::string("the keyring is locked"));
    show();
    auto* token = find<QLineEdit>("token");
    QTest::keyClicks(token, "tok-123");
    QTest::mouseClick(find<QPushButton>("saveToken"), Qt::LeftButton);
    QTRY_VERIFY(!view->saving());
    EXPECT_TRUE(keychain.login.empty());
    EXPECT_EQ(token->text(), "tok-123");
    EXPECT_FALSE(view->tokenSaved());
    EXPECT_EQ(token->placeholderText(), "Observer API token");
    EXPECT_EQ(view->mistLine(), QString("Keychain: the keyring is locked"));
    // The line shown must not carry the token, whatever the store's message says; -1 is indexOf's
    // answer for a text that is not there.
    EXPECT_EQ(view->mistLine()->indexOf("tok-123"), -1);
}

// A secret store that asks to be unlocked first, or a Mist client whose token waits for it: the
// window goes on turning (a timer fires while the call still waits) and the line follows the answer.
TEST_F(SettingsWindow, ASecretStoreThatWaitsLeavesTheWindowWorking) {
    settings.setMistAPIURL("https://api.eu.mist.com");
    settings.setMistOrgID(org);
    // No privileges at all, so the Check case ends in "no access to this org." with the name
    // between the two isolating characters.
    mist->answer = [] { return json(R"({"name":"Ana","privileges":[]})"); };
    auto gate = std::make_shared<Gate>();
    struct Case {
        const char* name;
        const char* button;
        QString line;
    };
    for (const Case& c : {Case{"Save", "saveToken", "Token saved."}, Case{"Check", "checkToken", "\u2068Ana\u2069: no access to this org."}}) {
        SCOPED_TRACE(c.name);
        // Closed again in each round, since the round before ended with the gate open.
        gate->close();
        auto p = parts();
        const auto calls = keychain.keychainCalls();
        // Both writing calls pass the gate, so a save is held whether it changes an item or adds
        // one. Reading stays open: a look for a stored token held at the gate would disturb the
        // count of one waiting call below.
        p.keychain = KeychainMistTokenStore(
            keychain.service, false,
            KeychainCalls{calls.copy,
                          [calls, gate](const KeychainQuery& query, const KeychainQuery& changes) {
                              gate->pass();
                              return calls.update(query, changes);
                          },
                          [calls, gate](const KeychainQuery& attributes) {
                              gate->pass();
                              return calls.add(attributes);
                          },
                          calls.delete_});
        // The gate stands in the making of the client, before any request, so Check must not even
        // fetch its client on the window's thread.
        p.mistClient = [this, gate](const AppSettings::MistSetup&) -> std::shared_ptr<const MistClient> {
            gate->pass();
            return makeClient();
        };
        view = std::make_unique<SettingsView>(settings, nullptr, p);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        find<QLineEdit>("token")->insert("tok-123");
        // This has to exist before the click. If the click made the call on this thread, it would
        // stay in the gate and the open() further down would not be reached.
        const uitest::OpensLater unstick(gate);
        QTest::mouseClick(find<QPushButton>(c.button), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate->waiting() == 1; }, 3000)) << "the call was not made off the window's thread";
        bool firedWhileHeld = false;
        // The flag records whether the call was still held when the timer fired. A loop that had
        // stopped until the answer came would fire the timer too late and leave it false, and the
        // wait below would fail.
        QTimer::singleShot(10, view.get(), [&] { firedWhileHeld = gate->waiting() == 1; });
        QTRY_VERIFY(firedWhileHeld);
        EXPECT_NE(view->mistLine(), c.line) << "the answer came before the call ended";
        EXPECT_FALSE(find<QPushButton>(c.button)->isEnabled()) << "pressed again while the first one waits";
        gate->open();
        QTRY_COMPARE(view->mistLine(), c.line);
        EXPECT_TRUE(find<QPushButton>("checkToken")->isEnabled());
        view.reset();
    }
}

TEST_F(SettingsWindow, AStoredTokenShowsInThePromptOnceTheWindowIsShown) {
    // Put in before the showing, because the window looks for a stored token when it is shown. The
    // answer comes later, hence the wait.
    keychain.login["observer"] = {"stored", "", ""};
    show();
    QTRY_VERIFY(view->tokenSaved());
    EXPECT_EQ(find<QLineEdit>("token")->placeholderText(), "saved in the Keychain");
}

// One way for a check to end. arrange changes the fixture's client or its answer before the window
// is shown; a line of nullopt means that the check leaves no line at all.
struct CheckCase {
    const char* name;
    std::function<void(SettingsWindow&)> arrange;
    std::optional<QString> line;
};
// GoogleTest finds this by its name and prints the case's name in a failure instead of the bytes
// of the struct.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class SettingsCheck : public SettingsWindow, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SettingsCheck, EndsInOneLine) {
    settings.setMistAPIURL("https://api.eu.mist.com");
    settings.setMistOrgID(org);
    // Has to run before show(), so that the window is built with the client the case wants.
    GetParam().arrange(*this);
    show();
    QTest::mouseClick(find<QPushButton>("checkToken"), Qt::LeftButton);
    // The click sets checking() before it returns, as the spinner test below expects, so this wait
    // cannot pass before the check has begun.
    QTRY_VERIFY(!view->checking());
    EXPECT_EQ(view->mistLine(), GetParam().line);
    EXPECT_TRUE(find<QPushButton>("checkToken")->isEnabled());
    EXPECT_FALSE(find<ActivityIndicator>("mistSpinner")->isVisible());
}

// The cases fail at different stages: NoToken and NotConfiguredAfterAll end while the client is
// made, Revoked and NoNetwork in the request, and EmailOnly gets an answer. A null client is not
// an error and leaves the line empty.
INSTANTIATE_TEST_SUITE_P(
    Scripted, SettingsCheck,
    ::testing::Values(
        CheckCase{"NoToken",
                  [](SettingsWindow& w) { w.makeClient = [] () -> std::shared_ptr<const MistClient> { throw MistError::noToken(MistRole::observer); }; },
                  "No token saved yet."},
        CheckCase{"Revoked", [](SettingsWindow& w) { w.mist->answer = []() -> MistJSON { throw MistError::unauthorized(); }; },
                  "Mist refused the token."},
        CheckCase{"NoNetwork",
                  [](SettingsWindow& w) { w.mist->answer = []() -> MistJSON { throw MistError::network("Could not resolve host"); }; },
                  "Mist not reachable: Could not resolve host"},
        CheckCase{"EmailOnly",
                  [](SettingsWindow& w) {
                      // The organisation's id is joined into the JSON so that the privilege
                      // matches the configured one. With no name in the answer, the email takes
                      // its place in the line.
                      w.mist->answer = [] {
                          return json(std::string(R"({"email":"ana@example.org","privileges":[{"scope":"org","role":"admin","org_id":")") + org + "\"}]}");
                      };
                  },
                  "\u2068ana@example.org\u2069: admin on the org."},
        CheckCase{"NotConfiguredAfterAll", [](SettingsWindow& w) { w.makeClient = [] { return nullptr; }; }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWindow, ACheckShowsItsSpinnerBesideThePreviousLine) {
    settings.setMistAPIURL("https://api.eu.mist.com");
    settings.setMistOrgID(org);
    mist->answer = [] { return json(R"({"name":"Ana","privileges":[]})"); };
    show();
    auto* check = find<QPushButton>("checkToken");
    QTest::mouseClick(check, Qt::LeftButton);
    QTRY_COMPARE(view->mistLine(), QString("\u2068Ana\u2069: no access to this org."));

    // Closed after the first check has ended, so that the second is held while its line still has
    // to be the first one's.
    mist->gate.close();
    QTest::mouseClick(check, Qt::LeftButton);
    EXPECT_TRUE(view->checking());
    EXPECT_FALSE(check->isEnabled()) << "one check at a time";
    EXPECT_TRUE(find<ActivityIndicator>("mistSpinner")->isVisible());
    EXPECT_EQ(find<ClampedText>("mistLine")->text(), "\u2068Ana\u2069: no access to this org.");
    // A press while the check runs. The list of paths at the end shows that it did nothing: two
    // requests for three clicks.
    QTest::mouseClick(check, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mist->gate.waiting() == 1; }, 10000));
    // Exchanged while the request is held at the gate, so the other thread is not reading it. The
    // request picks up its answer after the gate opens, which the new "write" line confirms.
    mist->answer = [] { return json(std::string(R"({"name":"Ana","privileges":[{"scope":"org","role":"write","org_id":")") + org + "\"}]}"); };
    mist->gate.open();
    QTRY_VERIFY(!view->checking());
    EXPECT_EQ(view->mistLine(), QString("\u2068Ana\u2069: write on the org."));
    EXPECT_EQ(mist->paths, (std::vector<std::string>{"/api/v1/self", "/api/v1/self"}));
}

TEST_F(SettingsWindow, ReferenceNoteFollowsTheFieldsAsTyped) {
    show();
    auto* note = find<QLabel>("referenceNote");
    EXPECT_EQ(note->text(), "No flow. This Mac compares only with its own traffic.");
    EXPECT_EQ(find<QLineEdit>("referenceFlowRate")->text(), "200");
    QTest::keyClicks(find<QLineEdit>("referenceFlowURL"), "http://server/file");
    EXPECT_EQ(note->text(), QString::fromUtf8("This Mac fetches a small file over the client\u2019s AP to get Block Acks to compare."));
    // The key is added to the default, which gives "200x". The note judges this text at once,
    // while the setting keeps "200" until the editing ends.
    QTest::keyClicks(find<QLineEdit>("referenceFlowRate"), "x");
    EXPECT_EQ(note->text(), "Not a usable URL and rate.");
    EXPECT_EQ(settings.referenceFlowRate(), "200") << "stored when the editing ends";
    QTest::keyClick(find<QLineEdit>("referenceFlowRate"), Qt::Key_Return);
    EXPECT_EQ(settings.referenceFlowRate(), "200x") << "stored as typed";
    // The keys go straight to the named field without moving the focus, so the address has had
    // neither a Return nor a loss of focus. Waiting long in between would store it through the
    // pause.
    EXPECT_EQ(settings.referenceFlowURL(), "") << "a field whose editing goes on";
    // Hiding the window ends the open editing, so a word typed just before closing is not lost.
    view->hide();
    EXPECT_EQ(settings.referenceFlowURL(), "http://server/file") << "stored as the window goes";
}

TEST_F(SettingsWindow, FilesSectionShowsTheFolderUnderHomeAndTheTsharkCheck) {
    settings.setRecordingFolder(home + "/Documents/Veltrane");
    // Held before the showing, or the result could replace "Checking" before it is looked at.
    tsharkGate->close();
    show(nullptr, false);
    auto* folder = find<SettingsPath>("recordingFolder");
    EXPECT_EQ(shown(folder), "~/Documents/Veltrane");
    EXPECT_EQ(folder->toolTip(), plainToolTip(home + "/Documents/Veltrane"));
    EXPECT_EQ(shown(find<SettingsPath>("tsharkLine")), "Checking");
    EXPECT_FALSE(find<QLabel>("tsharkProblem")->isVisible());

    panelAnswer = QStringLiteral("/data/recordings");
    QTest::mouseClick(find<QPushButton>("chooseRecordingFolder"), Qt::LeftButton);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0], std::pair(QString("Folder for recordings"), true));
    EXPECT_EQ(settings.recordingFolder(), "/data/recordings");
    EXPECT_EQ(shown(folder), "/data/recordings");

    // tsharkResult was left at its default here, so the released check reports that no tshark was
    // found.
    tsharkGate->open();
    QTRY_COMPARE(shown(find<SettingsPath>("tsharkLine")), QString("Not found"));
    auto* problem = find<QLabel>("tsharkProblem");
    EXPECT_TRUE(problem->isVisible());
    // The expected sentence is taken from a default check, which keeps the wording in one place;
    // this test is about the label showing it whole.
    EXPECT_EQ(problem->text().toStdString(), *TsharkCheck{}.problem());
    EXPECT_TRUE(problem->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(problem->palette().color(QPalette::WindowText), QColor(0xD0, 0x3B, 0x3B));
}

// While a session records, the folder under "Recordings" says that a new one is used from the next
// session on; once the folder was changed, it names where the running session's recording stays.
// The note goes when the session ends.
TEST_F(SettingsWindow, TheRecordingsNoteWhileASessionRecordsAndTheFolderIsChanged) {
    // The registry is shared by the whole process, so what is entered here would outlast this
    // test. The call with nullopt at the end takes the entry out again.
    auto& registry = RecordingsInUse::shared();
    const auto window = QUuid::createUuid();
    settings.setRecordingFolder(home + "/Documents/Veltrane");
    tsharkResult = pinnedCheck();
    show();
    auto* note = find<QLabel>("recordingsNote");
    EXPECT_FALSE(note->isVisible()) << "no session records";

    // The recording lies inside the chosen folder, so the note gives the general sentence. The
    // window has to hear of the registry's change within this call, as no event loop turns before
    // the expectations.
    registry.setRecordingInto(window, (home + "/Documents/Veltrane/session-3").toStdString());
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "A session records now: a folder chosen here is used from the next session on.");

    panelAnswer = QStringLiteral("/data/recordings");
    QTest::mouseClick(find<QPushButton>("chooseRecordingFolder"), Qt::LeftButton);
    EXPECT_EQ(settings.recordingFolder(), "/data/recordings");
    // The note names the session's own path, unchanged by the new setting and with the home folder
    // written as "~".
    EXPECT_EQ(note->text(), "A session records into ~/Documents/Veltrane/session-3 until it ends; the new folder is "
                            "used from the next session on.");
    view->resize(view->width(), view->height());
    QApplication::processEvents();
    const QImage shot = view->grab().toImage();
    const QString shots = qEnvironmentVariableIsEmpty("VELTRANE_SCREENSHOTS") ? QDir::current().filePath("screenshots")
                                                                              : qEnvironmentVariable("VELTRANE_SCREENSHOTS");
    // Saving an image does not create missing folders, so the folder is made first.
    QDir().mkpath(shots);
    EXPECT_TRUE(shot.save(QDir(shots).filePath("settings-recording-folder-changed.png")));

    registry.setRecordingInto(window, std::nullopt);
    EXPECT_FALSE(note->isVisible()) << "the session ended";
}

TEST_F(SettingsWindow, AWindowClosedBeforeTheTsharkCheckEndsStoresNothing) {
    tsharkGate->close();
    show(nullptr, false);
    // The check has to be running before the window closes; closed earlier, the test could pass
    // without a result ever coming back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tsharkGate->waiting() == 1; }, 10000));
    view->close();
    tsharkGate->open();
    // Its result came back to the window, which dropped it.
    QTRY_COMPARE(view->runningTasks(), std::size_t(0));
    EXPECT_FALSE(view->tshark().has_value());
    EXPECT_EQ(shown(find<SettingsPath>("tsharkLine")), "Checking");

    // Destroyed while the check runs: nothing fails.
    tsharkGate->close();
    // Showing the same window again starts a second check, which is held in turn before the window
    // is destroyed.
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tsharkGate->waiting() == 1; }, 10000));
    view.reset();
    tsharkGate->open();
    Reaper::shared().drain();
    // Whatever the finished check posted to this thread arrives here, inside the test, with its
    // window already gone.
    QCoreApplication::processEvents();
}

TEST_F(SettingsWindow, UpdatesWithoutACheckerKnowNothingAndTheToggleStillEdits) {
    show();
    auto* box = find<QCheckBox>("checkForUpdates");
    EXPECT_EQ(box->text(), "Check for new releases");
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(find<QLabel>("updateLine")->text().startsWith("Veltrane asks "));
    EXPECT_FALSE(find<QWidget>("download")->isVisible());
    // With no checker to tell, the click still has to change the setting and the sentence.
    clickBox(box);
    EXPECT_FALSE(settings.checkForUpdates());
    EXPECT_EQ(find<QLabel>("updateLine")->text(), "Veltrane does not look for new releases.");
}

TEST_F(SettingsWindow, UncheckingWhileAReleaseIsAvailableHidesTheDownload) {
    updatetest::CheckerRig rig;
    rig.feed->script({updatetest::release("1.5")});
    rig.checker->start();
    // The checker has had its first answer and now sleeps until the next day, so the window finds
    // the release known when it is built and shows it without a wait.
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    // The window gets the rig's settings, not the fixture's, so that the box and the checker work
    // on the same ones.
    view = std::make_unique<SettingsView>(rig.settings, rig.checker.get(), parts());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto* line = find<QLabel>("updateLine");
    auto* download = find<QWidget>("download");
    EXPECT_EQ(line->text(), "Veltrane 1.5 is out.");
    EXPECT_TRUE(download->isVisible());
    QTest::mouseClick(download, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl("https://example.org/download/veltrane")});

    // Counted before the box is touched, so that the next look can be waited for as one more than
    // this number.
    const int fetches = rig.feed->calls();
    clickBox(find<QCheckBox>("checkForUpdates"));
    EXPECT_FALSE(rig.settings.checkForUpdates());
    EXPECT_EQ(line->text(), "Veltrane does not look for new releases.");
    EXPECT_FALSE(download->isVisible());
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Unknown{})) << "the checker was told";

    // On again: nothing known until the look it starts has ended.
    rig.feed->hold();
    // The feed is held, so the look this click starts cannot end before the sentence in between
    // has been read.
    clickBox(find<QCheckBox>("checkForUpdates"));
    EXPECT_TRUE(line->text().startsWith("Veltrane asks "));
    ASSERT_TRUE(rig.fetched(fetches + 1));
    rig.feed->release();
    QTRY_COMPARE(line->text(), QString("Veltrane 1.5 is out."));

    // A change made elsewhere moves the box but is not the window's to tell.
    rig.settings.setCheckForUpdates(false);
    EXPECT_FALSE(find<QCheckBox>("checkForUpdates")->isChecked());
    // The setting is off and yet the checker still knows the release: a click on the box tells the
    // checker, a change of the setting alone does not make the window do so.
    EXPECT_EQ(rig.checker->state(), UpdateChecker::State(UpdateChecker::Available{updatetest::release("1.5")}));
    // The window is a member of the fixture and would outlive the rig, a local whose settings and
    // checker it refers to. It has to go first.
    view.reset();
}

TEST_F(SettingsWindow, DownloadOpensOnlyAnHttpsPage) {
    updatetest::CheckerRig rig;
    auto offered = updatetest::release("1.5");
    // A release like the one before except for a page that is not https. The click has to leave
    // the list of opened pages empty.
    offered.download = "file:///etc/passwd";
    rig.feed->script({offered});
    rig.checker->start();
    ASSERT_TRUE(rig.waiting(1, UpdateChecker::dailyWait));
    view = std::make_unique<SettingsView>(rig.settings, rig.checker.get(), parts());
    view->show();
    QTest::mouseClick(find<QWidget>("download"), Qt::LeftButton);
    EXPECT_TRUE(opened.empty());
    // As above, the window has to go before the rig it refers to.
    view.reset();
}

} // namespace
} // namespace veltrane
