#include "DesktopOpen.hpp"

#include "StorePort.hpp"
#include "host/ChildEnvironment.hpp"
#include "host/ProcessRunner.hpp"

#include <string>

namespace veltrane {

bool openWithDesktop(const QUrl& url) {
    const auto opener = programOnPath("xdg-open");
    if (!opener || !url.isValid()) return false;
    // Encoded, the address begins with its scheme: no opener takes it for an option.
    std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    StorePort::qt()->background(StorePort::Work::blocking, [program = opener->string(), address = std::move(address)] {
        try {
            (void)run(program, {address}, std::nullopt, childEnvironment(), {}, {});
        } catch (...) {
            // The desktop could not be asked: nothing opens, as when it has no program for the address.
        }
    });
    return true;
}

} // namespace veltrane
