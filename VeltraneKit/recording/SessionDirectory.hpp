#pragma once

// A session's folder and the reading of its files.

#include "sensor/Survey.hpp"

#include <string_view>
#include <vector>

namespace veltrane {

struct SessionDirectory {
    // The scans of a survey file's bytes: one JSON object a line, in file order; a line that does
    // not decode is left out.
    static std::vector<SurveyScan> readSurvey(std::string_view data);
};

} // namespace veltrane
