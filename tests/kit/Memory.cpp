/*
 * Looks up single figures in /proc/self/status and forks for measurements that need a process of
 * their own. The child sends its doubles through a pipe as raw bytes, which both ends read alike
 * because they are the same program. The parent reaps the child in either case and judges by the
 * byte count, not by the exit status.
 */
#include "Memory.hpp"

#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace veltrane::testkit {

std::int64_t memoryFigure(std::string_view name) {
    std::ifstream status("/proc/self/status");
    // The colon test stops a name from matching a longer one that begins with it. "VmRSS: 2048 kB"
    // gives 2048 * 1024 = 2097152, since stoll skips the blanks and stops at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':')
            return std::stoll(line.substr(name.size() + 1)) * 1024;
    return 0;
}

std::int64_t resetPeakResident() {
    // The temporary stream is flushed and closed when this statement ends, so the reset comes
    // before the peak is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return memoryFigure("VmHWM");
}

std::optional<std::vector<double>> measuredInChild(std::size_t count, const std::function<void(std::span<double>)>& measure) {
    int ends[2];
    if (::pipe(ends) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        ::close(ends[0]);
        std::vector<double> figures(count);
        try {
            measure(figures);
        } catch (...) {
            ::_exit(1);
        }
        const auto bytes = figures.size() * sizeof(double);
        ::_exit(::write(ends[1], figures.data(), bytes) == static_cast<ssize_t>(bytes) ? 0 : 1);
    }
    ::close(ends[1]);
    std::vector<double> figures(count);
    const auto bytes = figures.size() * sizeof(double);
    std::size_t got = 0;
    // A read may bring only part of the figures. The pipe can report its end only because the
    // parent closed its own write end first.
    while (got < bytes) {
        const auto n = ::read(ends[0], reinterpret_cast<char*>(figures.data()) + got, bytes - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got != bytes) return std::nullopt;
    return figures;
}

} // namespace veltrane::testkit
