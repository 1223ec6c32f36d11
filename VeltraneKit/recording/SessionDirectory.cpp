#include "recording/SessionDirectory.hpp"

#include <nlohmann/json.hpp>

namespace veltrane {

std::vector<SurveyScan> SessionDirectory::readSurvey(std::string_view data) {
    std::vector<SurveyScan> scans;
    std::size_t at = 0;
    while (at < data.size()) {
        auto end = data.find('\n', at);
        if (end == std::string_view::npos) end = data.size();
        if (end > at) {
            try {
                scans.push_back(nlohmann::json::parse(data.substr(at, end - at)).get<SurveyScan>());
            } catch (const std::exception&) {
                // a line cut by a crash or written by another build: the rest still reads
            }
        }
        at = end + 1;
    }
    return scans;
}

} // namespace veltrane
