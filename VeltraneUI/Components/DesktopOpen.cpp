#include "DesktopOpen.hpp"

#include "StorePort.hpp"
#include "host/ChildEnvironment.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace veltrane {

namespace {

// Starts `program` with `address` so that it owes this process nothing: a session of its own (no
// signal of ours, a terminal's hang-up included, reaches it), /dev/null for its three streams (no
// pipe into a process that may have ended when it writes), and a parent that is gone at once (it is
// nobody's child here, so nothing of ours waits for it or leaves it a zombie).
void startDetached(const std::string& program, const std::string& address) {
    // Everything the children need is made before the fork: after it, in a process with threads,
    // only calls that are safe in a signal handler are.
    std::vector<std::string> entries;
    for (const auto& [name, value] : childEnvironment()) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string programCopy = program, addressCopy = address;
    char* argv[] = {programCopy.data(), addressCopy.data(), nullptr};
    const pid_t middle = ::fork();
    if (middle < 0) return;
    if (middle == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) ::_exit(127);
        for (int stream = 0; stream < 3; ++stream) ::dup2(null, stream);
        if (null > 2) ::close(null);
        const pid_t opener = ::fork();
        if (opener == 0) {
            ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        ::_exit(opener < 0 ? 127 : 0);
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

bool openWithDesktop(const QUrl& url) {
    const auto opener = programOnPath("xdg-open");
    if (!opener || !url.isValid()) return false;
    // Encoded, the address begins with its scheme: no opener takes it for an option.
    std::string address = url.toString(QUrl::FullyEncoded).toStdString();
    // Off the main thread for the fork's copy of a large process; the thread is free again once the
    // opener has been started, not when it ends.
    StorePort::qt()->background(StorePort::Work::blocking, [program = opener->string(), address = std::move(address)] {
        startDetached(program, address);
    });
    return true;
}

} // namespace veltrane
