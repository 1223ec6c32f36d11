// The program: a widget application, then the application object with its first window.

#include "QuitSignals.hpp"
#include "SystemUpdateNotifier.hpp"
#include "VeltraneApp.hpp"

#include <QApplication>

#include <clocale>
#include <string>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Veltrane"));
    QApplication::setApplicationName(QStringLiteral("Veltrane"));
    // The numbers of the C library back to "C" at once (the application object does it again).
    std::setlocale(LC_NUMERIC, "C");
    veltrane::VeltraneApp::Services services;
    services.version = veltrane::UpdateChecker::bundleVersion();
    // Only the application itself posts desktop notifications; its tests and tools never do.
    veltrane::SystemUpdateNotifier::shared().turnOn();
    veltrane::VeltraneApp app(std::move(services));
    // A logout or a Ctrl-C ends the application as its Quit does, without its questions.
    veltrane::QuitSignals quitSignals([&app] { app.endNow(); });
    app.newWindow();
    return QApplication::exec();
}
