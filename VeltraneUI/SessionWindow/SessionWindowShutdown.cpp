// The session window's shut-down of the sensor: the question, the power-off over a link made
// afresh from the settings, and its outcome.
#include "SessionWindow.hpp"

#include "InkText.hpp"
#include "SessionStore.hpp"

#include "sensor/SSHSensorLink.hpp"
#include "sensor/SensorCommand.hpp"
#include "sensor/SensorFailure.hpp"

#include "host/Log.hpp"
#include "host/Reaper.hpp"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace veltrane {

void SessionWindow::confirmShutdown() {
    if (shutdownQuestion_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("shutdownQuestion"));
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Shut down the sensor?"));
    box->setText(tr("Shut down the sensor?"));
    setPlainInformativeText(*box, tr("The sensor powers off two seconds after it answers. It starts again only when its "
                                     "power is cut and connected again."));
    auto* shutDown = box->addButton(tr("Shut Down"), QMessageBox::DestructiveRole);
    shutDown->setObjectName(QStringLiteral("shutDown"));
    auto* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, shutDown](QAbstractButton* button) {
        if (button == shutDown) shutDownSensor();
    });
    connect(box, &QMessageBox::finished, this, [this] { shutdownQuestion_ = nullptr; });
    shutdownQuestion_ = box;
    box->open();
}

SSHSensorLink SessionWindow::shutdownLinkFor(const AppSettings& settings) {
    return SSHSensorLink(AppSettings::sensorDestination(settings.sensorHost()).toStdString(), "/usr/bin/ssh",
                         SSHSensorLink::defaultOptions());
}

std::string SessionWindow::shutDownText(const SensorLink& link, std::stop_token stop) {
    const std::string failed = "The sensor did not shut down: ";
    try {
        link.run(SensorCommand::PowerOff{}, stop);
        return "The sensor is shutting down. Its power can be cut in ten seconds.";
    } catch (const SensorError& error) {
        // 255 is ssh's own status: the sensor was not reached, its output is ssh's.
        if (error.kind() == SensorError::Kind::commandFailed && error.status() != 255) return failed + error.output();
        return failed + SensorFailure(error).description() + ".";
    } catch (const std::exception& error) {
        return failed + SensorFailure(error).description() + ".";
    } catch (...) {
        return failed + SensorFailure::connection("unknown error").description() + ".";
    }
}

void SessionWindow::shutDownSensor() {
    // Built for each shut-down: the host setting may have changed since the last.
    const SSHSensorLink made = shutdownLinkFor(settings_);
    std::shared_ptr<const SensorLink> link =
        hooks_.shutdownLink ? hooks_.shutdownLink(made) : std::make_shared<const SSHSensorLink>(made);
    QPointer<SessionWindow> self(this);
    // Asked for, it is carried to the sensor's answer whatever becomes of the window: a power-off
    // cut midway leaves nobody knowing whether the sensor goes down. So it runs on a thread the
    // process holds, not the window, and no close stops it; a quit waits for it within its bound.
    // Its outcome shows in the window, or is logged once the window has gone.
    std::jthread task([self, link = std::move(link), awaited = SessionStore::awaitedAtQuit()] {
        std::string text = shutDownText(*link);
        auto* application = QCoreApplication::instance();
        if (!application) {
            Log::sensor().noticePublic("a shut-down asked from a window since closed: " + text);
            return;
        }
        QMetaObject::invokeMethod(
            application,
            [self, text = std::move(text)] {
                if (!self) {
                    Log::sensor().noticePublic("a shut-down asked from a window since closed: " + text);
                    return;
                }
                self->shutdownMessage_ = QString::fromStdString(text);
                self->showResult(self->shutdownAlert_, "shutdownAlert", tr("Shut Down Sensor"), self->shutdownMessage_);
            },
            Qt::QueuedConnection);
    });
    // The reaper's stop is not looked at: it only joins the thread once the answer is in.
    Reaper::shared().adopt(std::move(task));
}

} // namespace veltrane
