// The sensor's shut-down from a window: when it is offered, the question, the link it goes over and
// the sentence each outcome of the power-off gives, over a scripted link.

#include "WindowFixture.hpp"

#include "support/AsWritten.hpp"

#include "kit/HangGuard.hpp"

#include "sensor/SSHSensorLink.hpp"
#include "sensor/SensorCommand.hpp"

#include "host/Log.hpp"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <variant>

namespace veltrane {
namespace {

using testing::capturing;
using testing::runState;
using testing::shownText;
using testing::shoot;
using testing::WindowFixture;
using Command = SessionCommands::Command;
using Phase = LiveState::Phase;

// Answers every command with one answer and notes the command lines it was given.
class PowerOffScript final : public SensorLink {
public:
    using Answer = std::variant<std::string, SensorError>;
    explicit PowerOffScript(Answer answer) : answer_(std::move(answer)) {}

    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token) const override {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back(shellLine(command));
        }
        if (const auto* error = std::get_if<SensorError>(&answer_)) throw *error;
        return std::get<std::string>(answer_);
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
    std::vector<std::string> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    Answer answer_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> seen_;
};

// A window whose shut-downs go over `link`; the links the window built are kept.
struct ShuttingDown : WindowFixture {
    std::shared_ptr<const SensorLink> link;
    std::vector<SSHSensorLink> built;
    ShuttingDown()
        : WindowFixture(true, [this] {
              SessionWindow::Hooks hooks;
              hooks.shutdownLink = [this](const SSHSensorLink& made) {
                  built.push_back(made);
                  return link;
              };
              return hooks;
          }) {}

    QPushButton* questionButton(const char* name) {
        auto* box = window->shutdownQuestion();
        return box ? box->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
    }
    // The menu command, "Shut Down" and the alert's sentence.
    QString shutDown() {
        QAction* command = action(Command::shutDownSensor);
        EXPECT_TRUE(command->isEnabled());
        command->trigger();
        EXPECT_TRUE(window->confirmingShutdown());
        if (!questionButton("shutDown")) return {};
        QTest::mouseClick(questionButton("shutDown"), Qt::LeftButton);
        EXPECT_FALSE(window->confirmingShutdown());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->shutdownMessage().has_value(); }, 10000));
        EXPECT_TRUE(window->shutdownAlert() && window->shutdownAlert()->isVisible());
        return window->shutdownMessage().value_or(QString());
    }
};

TEST(SensorShutdown, TheLinkIsBuiltFromTheHostEachTime) {
    struct Case {
        QString host;
        std::string destination;
    };
    for (const auto& c : {Case{QStringLiteral("  lab "), "lab"}, Case{QStringLiteral(" \t"), "sensor"},
                          Case{QString(), "sensor"}, Case{QStringLiteral("\t-oProxyCommand=x "), "-oProxyCommand=x"}}) {
        SCOPED_TRACE(c.host.toStdString());
        AppSettings settings{std::make_shared<MemorySettingsBackend>(), ArgumentDomain::parse({})};
        settings.setSensorHost(c.host);
        const auto link = SessionWindow::shutdownLinkFor(settings);
        EXPECT_EQ(link, SSHSensorLink(c.destination, "/usr/bin/ssh", SSHSensorLink::defaultOptions()));
        EXPECT_EQ(link.session, std::nullopt);
    }
    // Through the window: a fresh link for every shut-down, after the host setting changed.
    ShuttingDown f;
    f.link = std::make_shared<PowerOffScript>(std::string());
    f.settings.setSensorHost(QStringLiteral("one"));
    f.shutDown();
    f.window->shutdownAlert()->button(QMessageBox::Ok)->click();
    f.settings.setSensorHost(QStringLiteral(" two"));
    f.shutDown();
    ASSERT_EQ(f.built.size(), 2u);
    EXPECT_EQ(f.built[0].destination, "one");
    EXPECT_EQ(f.built[1].destination, "two");
}

TEST(SensorShutdown, EachOutcomeHasItsSentence) {
    const std::string line = "sudo veltrane-radio poweroff";
    const std::string refused = "veltrane-radio: needs root: sudo veltrane-radio poweroff\n";
    const std::string unreachable = "ssh: connect to host lab port 22: Connection refused";
    struct Case {
        const char* name;
        PowerOffScript::Answer answer;
        std::string sentence;
    };
    const Case cases[] = {
        {"it answers", std::string("poweroff in=2 ts=1.000\n"),
         "The sensor is shutting down. Its power can be cut in ten seconds."},
        {"it answers nothing", std::string(), "The sensor is shutting down. Its power can be cut in ten seconds."},
        {"the command fails", SensorError::commandFailed(line, 1, refused), "The sensor did not shut down: " + refused},
        {"ssh fails", SensorError::commandFailed(line, 255, unreachable),
         "The sensor did not shut down: sensor not reachable: " + unreachable + "."},
        {"no answer", SensorError::noAnswer(line, 8),
         "The sensor did not shut down: sensor not reachable: " + SensorError::noAnswer(line, 8).message() + "."},
        {"its words look like markup",
         SensorError::commandFailed(line, 1, "<b>needs</b> <a href=\"https://x.invalid\">root</a>\n"),
         "The sensor did not shut down: <b>needs</b> <a href=\"https://x.invalid\">root</a>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShuttingDown f;
        auto script = std::make_shared<PowerOffScript>(c.answer);
        f.link = script;
        EXPECT_EQ(f.shutDown().toStdString(), c.sentence);
        EXPECT_EQ(script->seen(), std::vector<std::string>{line});
        EXPECT_EQ(f.window->shutdownAlert()->windowTitle(), "Shut Down Sensor");
        // The sentence shows as written, whatever the sensor said.
        EXPECT_EQ(shownText(f.window->shutdownAlert()->informativeText()).toStdString(), c.sentence);
    }
    // No ssh to start: the failure's description too.
    SSHSensorLink missing("sensor", "/nonexistent/ssh");
    const auto text = SessionWindow::shutDownText(missing);
    EXPECT_TRUE(text.starts_with("The sensor did not shut down: sensor not reachable: ")) << text;
    EXPECT_TRUE(text.ends_with(".")) << text;
    EXPECT_NE(text.find("/nonexistent/ssh"), std::string::npos) << text;
}

TEST(SensorShutdown, TheQuestionAndTheAlertCloseInAnyWay) {
    ShuttingDown f;
    auto script = std::make_shared<PowerOffScript>(std::string());
    f.link = script;
    f.action(Command::shutDownSensor)->trigger();
    auto* box = f.window->shutdownQuestion();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), "Shut down the sensor?");
    EXPECT_EQ(shownText(box->informativeText()), "The sensor powers off two seconds after it answers. It starts again only when "
                                      "its power is cut and connected again.");
    ASSERT_TRUE(f.questionButton("shutDown") && f.questionButton("cancel"));
    EXPECT_EQ(f.questionButton("shutDown")->text(), "Shut Down");
    EXPECT_EQ(box->buttonRole(f.questionButton("shutDown")), QMessageBox::DestructiveRole);
    // Cancel and Esc: nothing sent.
    QTest::mouseClick(f.questionButton("cancel"), Qt::LeftButton);
    EXPECT_FALSE(f.window->confirmingShutdown());
    f.action(Command::shutDownSensor)->trigger();
    ASSERT_TRUE(f.window->shutdownQuestion());
    QTest::keyClick(f.window->shutdownQuestion(), Qt::Key_Escape);
    EXPECT_FALSE(f.window->confirmingShutdown());
    f.settleEvents();
    EXPECT_TRUE(script->seen().empty());
    EXPECT_FALSE(f.window->shutdownMessage());

    // The alert: cleared by OK and by Esc.
    f.shutDown();
    f.window->shutdownAlert()->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(f.window->shutdownMessage());
    f.shutDown();
    QTest::keyClick(f.window->shutdownAlert(), Qt::Key_Escape);
    EXPECT_FALSE(f.window->shutdownMessage());
    EXPECT_EQ(script->seen().size(), 2u);
}

// Answers the power-off only once the test lets it, as a sensor over a slow link does; a stop
// asked meanwhile cuts it off, as it cuts ssh.
class HeldPowerOff final : public SensorLink {
public:
    std::atomic<bool> letGo{false};
    mutable std::atomic<bool> answered{false};
    mutable std::atomic<bool> cut{false};
    std::string refusal; // the sensor's words when it refuses; it powers off without

    using SensorLink::run;
    std::string run(const SensorCommand& command, std::stop_token stop) const override {
        while (!letGo) {
            if (stop.stop_requested()) {
                cut = true;
                throw SensorError::noAnswer(shellLine(command), 8);
            }
            std::this_thread::yield();
        }
        answered = true;
        if (!refusal.empty()) throw SensorError::commandFailed(shellLine(command), 1, refusal);
        return "poweroff in=2 ts=1.000\n";
    }
    CaptureStream capture(Radio, const std::string&) const override { return {}; }
};

// A shut-down asked just before a quit is in the quit's wait: a quit whose bound comes first waits
// that long for it, and a quit that waits ends only once the sensor has answered.
TEST(SensorShutdown, AQuitWaitsForTheSensorsAnswerWithinItsBound) {
    using Clock = std::chrono::steady_clock;
    const testkit::HangGuard guard("a quit waiting for the shut-down", std::chrono::seconds(60));
    ShuttingDown f;
    const auto held = std::make_shared<HeldPowerOff>();
    f.link = held;
    f.action(Command::shutDownSensor)->trigger();
    ASSERT_TRUE(f.questionButton("shutDown"));
    QTest::mouseClick(f.questionButton("shutDown"), Qt::LeftButton);
    const auto began = Clock::now();
    SessionWindow::endForQuit({}, 0.2);
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(200)) << "the shut-down was not waited for";
    EXPECT_FALSE(held->answered);
    std::atomic<bool> quitting{false};
    std::thread sensor([&] {
        while (!quitting) std::this_thread::yield();
        held->letGo = true;
    });
    quitting = true;
    SessionWindow::endForQuit({}, 30);
    EXPECT_TRUE(held->answered) << "the quit ended before the sensor answered";
    sensor.join();
}

// A shut-down asked and then its window closed, with no quit: the power-off still runs to the
// sensor's answer, and with no window to show it the outcome is logged. The sensor's refusal names
// this test's shut-down apart from an earlier test's.
TEST(SensorShutdown, AWindowClosedMeanwhileLetsItRunToItsAnswer) {
    const testkit::HangGuard guard("a shut-down outliving its window", std::chrono::seconds(60));
    const auto held = std::make_shared<HeldPowerOff>();
    held->refusal = "veltrane-radio: needs root, window closed\n";
    const auto before = LogStore::shared().entriesSince().empty() ? 0 : LogStore::shared().entriesSince().back().id;
    ShuttingDown f;
    // Whatever fails, the sensor answers before the fixture waits for every thread it left.
    const std::unique_ptr<HeldPowerOff, void (*)(HeldPowerOff*)> answers(held.get(), [](HeldPowerOff* link) { link->letGo = true; });
    f.link = held;
    f.action(Command::shutDownSensor)->trigger();
    ASSERT_TRUE(f.questionButton("shutDown"));
    QTest::mouseClick(f.questionButton("shutDown"), Qt::LeftButton);
    EXPECT_TRUE(f.window->close());
    delete f.window.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The window has gone, and with it all it held: only now does the sensor answer.
    held->letGo = true;
    const auto logged = [&] {
        for (const auto& entry : LogStore::shared().entriesSince(before))
            if (entry.message.find("window since closed: The sensor did not shut down: " + held->refusal) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(logged, 30000)) << "the outcome was not logged";
    EXPECT_TRUE(held->answered) << "the power-off did not reach the sensor's answer";
    EXPECT_FALSE(held->cut) << "the window's close cut the power-off";
}

TEST(SensorShutdown, NotOfferedWhileALiveSessionRunsOrASimulatedOneIsSet) {
    ShuttingDown f;
    EXPECT_TRUE(f.action(Command::shutDownSensor)->isEnabled()) << "a new window";
    f.settings.setSimulatedSession(QStringLiteral("/tmp/kit"));
    EXPECT_FALSE(f.action(Command::shutDownSensor)->isEnabled());
    f.settings.setSimulatedSession(QString());
    EXPECT_TRUE(f.action(Command::shutDownSensor)->isEnabled());
    f.live(runState());
    EXPECT_FALSE(f.action(Command::shutDownSensor)->isEnabled()) << "connecting";
    f.show(capturing());
    EXPECT_FALSE(f.action(Command::shutDownSensor)->isEnabled()) << "capturing";
    f.show(runState(Phase::Finished{}));
    EXPECT_TRUE(f.action(Command::shutDownSensor)->isEnabled()) << "finished";
}

TEST(SensorShutdown, Screenshots) {
    ShuttingDown f;
    f.link = std::make_shared<PowerOffScript>(std::string());
    f.window->resize(1000, 700);
    f.window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window));
    f.window->confirmShutdown();
    ASSERT_TRUE(f.window->shutdownQuestion());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window->shutdownQuestion()));
    shoot(*f.window->shutdownQuestion(), "shutdown-question");
    QTest::mouseClick(f.questionButton("shutDown"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.window->shutdownAlert() && f.window->shutdownAlert()->isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.window->shutdownAlert()));
    shoot(*f.window->shutdownAlert(), "shutdown-alert");
}

} // namespace
} // namespace veltrane
