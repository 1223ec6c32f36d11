// The program: a widget application, then the application object with its first window; or, when
// the application runs on this display already, its folders handed to that process.

#include "InkText.hpp"
#include "QuitSignals.hpp"
#include "SingleInstance.hpp"
#include "SystemUpdateNotifier.hpp"
#include "VeltraneApp.hpp"
#include "WindowLoops.hpp"

#include <QApplication>
#include <QMessageBox>

#include <clocale>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Veltrane"));
    QApplication::setApplicationName(QStringLiteral("Veltrane"));
    // The numbers of the C library back to "C" at once (the application object does it again).
    std::setlocale(LC_NUMERIC, "C");
    // One process per user and display: a later launch hands its folders over and ends.
    veltrane::SingleInstance instance;
    const QStringList line = QCoreApplication::arguments().mid(1);
    switch (instance.claim(veltrane::VeltraneApp::foldersToOpen(line))) {
    case veltrane::SingleInstance::Claim::handedOver:
        if (!veltrane::CommandLine::read(line).settings.empty())
            std::fputs("veltrane: the running Veltrane opens the folders; its settings stay as they are\n", stderr);
        return 0;
    case veltrane::SingleInstance::Claim::unanswered: {
        // Started from a desktop entry, nobody reads stderr: the words are shown as well.
        std::fputs("veltrane: Veltrane runs on this display already but does not answer\n", stderr);
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Veltrane"),
                                    QStringLiteral("Veltrane runs on this display already but does not answer"),
                                    QMessageBox::Ok);
        veltrane::setPlainInformativeText(*box, QStringLiteral("The folders given to this launch were not opened. Try "
                                                               "again once the running Veltrane answers or has ended."));
        // No window of this process's own to hold.
        veltrane::WindowLoops::exec(box, nullptr);
        delete box;
        return 1;
    }
    case veltrane::SingleInstance::Claim::first:
    case veltrane::SingleInstance::Claim::alone:
        break;
    }
    veltrane::VeltraneApp::Services services;
    services.version = veltrane::UpdateChecker::bundleVersion();
    // Only the application itself posts desktop notifications; its tests and tools never do.
    veltrane::SystemUpdateNotifier::shared().turnOn();
    veltrane::VeltraneApp app(std::move(services));
    // A logout, a Ctrl-C or its terminal closing ends the application as its Quit does, without its
    // questions.
    veltrane::QuitSignals quitSignals([&app] { app.endNow(); });
    // A later launch meanwhile finds no server, and waits for the lock this process lets go as it ends.
    QObject::connect(&app, &veltrane::VeltraneApp::quitBegins, &instance, &veltrane::SingleInstance::closeForQuit);
    QObject::connect(&instance, &veltrane::SingleInstance::opened, &app,
                     [&app](const std::vector<std::filesystem::path>& folders) { app.launchedAgain(folders); });
    app.newWindow();
    return QApplication::exec();
}
