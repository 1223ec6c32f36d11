/*
 * Converts a verdict to and from JSON. Decoding fills a local verdict and moves it into the
 * caller's only as the last step, so a field that throws leaves the caller's object as it was.
 */
#include "recording/JudgedVerdict.hpp"

#include "hints/base/JSONPath.hpp"

#include <nlohmann/json.hpp>

namespace veltrane {

namespace jp = jsonpath;
using nlohmann::json;


void to_json(json& j, const JudgedVerdict& verdict) {
    // Each inner pair starts with a string, which makes the library build an object from this
    // list, not an array.
    json out{{"report", verdict.report}, {"configuration", verdict.configuration},
             {"time", jp::finite(verdict.time, "time")}};
    if (verdict.app) out["app"] = *verdict.app;
    j = std::move(out);
}

void from_json(const json& j, JudgedVerdict& verdict) {
    jp::object(j, "");
    JudgedVerdict v;
    v.report = jp::decoded<HintReport>(jp::required(j, "report", ""), "report");
    v.configuration = jp::decoded<HintConfiguration>(jp::required(j, "configuration", ""), "configuration");
    if (const auto* app = jp::optional(j, "app")) v.app = jp::decoded<AppBuild>(*app, "app");
    v.time = jp::number(jp::required(j, "time", ""), "time");
    verdict = std::move(v);
}

} // namespace veltrane
