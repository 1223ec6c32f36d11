#include "Processes.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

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

} // namespace veltrane::testkit
