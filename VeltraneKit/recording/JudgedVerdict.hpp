#pragma once

// The verdict a live session reached, kept with its recording as judged.json. A recording opened
// later is judged anew; this record says what the session looked like when it was recorded, with
// the thresholds and the build that judged it.

#include "hints/base/HintConfiguration.hpp"
#include "hints/base/HintResults.hpp"
#include "host/AppBuild.hpp"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace veltrane {

struct JudgedVerdict {
    HintReport report;
    HintConfiguration configuration;
    std::optional<AppBuild> app;
    double time = 0; ///< Mac clock

    friend bool operator==(const JudgedVerdict&, const JudgedVerdict&) = default;
};

// "report", "configuration" and "time" are required; "app" may be absent or null and is left out
// when there is no build. Unknown keys are ignored. A time that is not finite fails the encoding
// with JSONEncodingError; a bad value fails the decoding with JSONDecodingError naming its path.
void to_json(nlohmann::json& j, const JudgedVerdict& verdict);
void from_json(const nlohmann::json& j, JudgedVerdict& verdict);

} // namespace veltrane
