#include "CaptureOpener.hpp"

#include "host/ChildEnvironment.hpp"

#include <QProcess>
#include <QProcessEnvironment>

#include <system_error>

namespace veltrane {

WiresharkMissing::WiresharkMissing() : std::runtime_error("no program named wireshark was found on PATH") {}

std::optional<std::filesystem::path> wiresharkApplicationURL() { return programOnPath("wireshark"); }

void openInWireshark(const std::filesystem::path& file, std::int64_t frame) {
    const auto program = wiresharkApplicationURL();
    if (!program) throw WiresharkMissing();
    QProcess process;
    process.setProgram(QString::fromStdString(program->string()));
    // One argument each and an absolute path, so that no file name can read as an option.
    process.setArguments({QStringLiteral("-r"), QString::fromStdString(std::filesystem::absolute(file).string()),
                          QStringLiteral("-g"), QString::number(frame)});
    QProcessEnvironment environment;
    for (const auto& [name, value] : childEnvironment())
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached: the program outlives the window and leaves no child of ours to reap.
    if (!process.startDetached()) throw std::runtime_error(process.errorString().toStdString());
}

namespace {
CaptureOpener* installed = nullptr;
}

CaptureOpener& CaptureOpener::shared() {
    static SystemCaptureOpener system;
    return installed ? *installed : system;
}

void CaptureOpener::install(CaptureOpener* opener) { installed = opener; }

} // namespace veltrane
