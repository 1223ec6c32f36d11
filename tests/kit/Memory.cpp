#include "Memory.hpp"

#include <fstream>
#include <string>

namespace veltrane::testkit {

std::int64_t memoryFigure(std::string_view name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == ':')
            return std::stoll(line.substr(name.size() + 1)) * 1024;
    return 0;
}

std::int64_t resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return memoryFigure("VmHWM");
}

} // namespace veltrane::testkit
