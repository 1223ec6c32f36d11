/*
 * Finds processes by walking /proc, and starts the test program again with posix_spawn. A noted
 * process is known by its id and start time together: notedProcesses parses the pairs, stillRuns
 * compares one with the process's stat file, and signalNoted signals those that match. A process
 * may end during a walk, so a status or stat file that cannot be read just counts as no match.
 */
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

std::vector<pid_t> processIds() {
    std::vector<pid_t> ids;
    std::error_code ignored;
    // With the error code, a /proc that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const auto name = entry.path().filename().string();
        // /proc also holds entries such as "self" and "meminfo"; only the names made of digits are
        // processes.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) ids.push_back(std::stoi(name));
    }
    return ids;
}

std::vector<pid_t> childProcesses() {
    std::vector<pid_t> found;
    for (const pid_t pid : processIds()) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("PPid:")) continue;
            if (std::stol(line.substr(5)) == ::getpid()) found.push_back(pid);
            break;
        }
    }
    return found;
}

std::vector<NotedProcess> notedProcesses(const std::filesystem::path& listing) {
    std::vector<NotedProcess> noted;
    std::ifstream in(listing);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        NotedProcess process;
        // The id must be positive because kill takes 0 and negative numbers as process groups, and
        // a bad line would then signal far more than one process.
        if (words >> process.pid >> process.start && process.pid > 0) noted.push_back(process);
    }
    return noted;
}

bool stillRuns(const NotedProcess& noted) {
    std::ifstream in("/proc/" + std::to_string(noted.pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), {}};
    // "pid (comm) state ppid ...": the start time is the 20th field after the name.
    const auto close = stat.rfind(')');
    // The name may hold spaces and brackets itself, hence the search from the end. A process that
    // is gone leaves the text empty, with no bracket to find.
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // Skips fields 3 to 21 of the line, so that the next one read is field 22, the one
    // noteThisProcess cuts out.
    for (int i = 0; i < 19; ++i) fields >> field;
    unsigned long long start = 0;
    return fields >> start && start == noted.start;
}

void signalNoted(const std::filesystem::path& listing, int signal) {
    for (const auto& noted : notedProcesses(listing))
        if (stillRuns(noted)) ::kill(noted.pid, signal);
}

pid_t spawnChildTest(const std::string& test, const char* variable, const std::string& value) {
    const std::string assignment = std::string(variable) + "=" + value;
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    // Only the pointer is stored, so `assignment` has to live until posix_spawn has returned.
    environment.push_back(const_cast<char*>(assignment.c_str()));
    environment.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opening takes place in the child, so this process keeps its own standard output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + test + ": " + std::strerror(error));
    // The child is not waited for here; reaping it is left to the caller.
    return child;
}

} // namespace veltrane::testkit
