#include "Processes.hpp"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace veltrane::testkit {

std::vector<pid_t> childProcesses() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("PPid:")) continue;
            if (std::stol(line.substr(5)) == ::getpid()) found.push_back(std::stoi(name));
            break;
        }
    }
    return found;
}

std::optional<unsigned long long> processStart(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), {}};
    // "pid (comm) state ppid ...": the start time is the 20th field after the name.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 0; i < 19; ++i) fields >> field;
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

void signalNoted(const std::filesystem::path& listing, int signal) {
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        pid_t pid = 0;
        unsigned long long start = 0;
        if (!(words >> pid >> start) || pid <= 0) continue;
        if (processStart(pid) == start) ::kill(pid, signal);
    }
}

pid_t spawnChildTest(const std::string& test, const char* variable, const std::string& value) {
    const std::string assignment = std::string(variable) + "=" + value;
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    environment.push_back(const_cast<char*>(assignment.c_str()));
    environment.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + test + ": " + std::strerror(error));
    return child;
}

} // namespace veltrane::testkit
