#include "recording/JudgedVerdict.hpp"

#include "hints/base/JSONPath.hpp"

#include <nlohmann/json.hpp>

namespace veltrane {

namespace jp = jsonpath;
using nlohmann::json;

namespace {

template <typename T>
T value(const json& j, std::string_view path) {
    try {
        return j.get<T>();
    } catch (const JSONDecodingError& error) {
        jp::fail(error.kind(), path, error.what());
    } catch (const json::exception& error) {
        jp::fail(JSONDecodingError::Kind::typeMismatch, path, error.what());
    }
}

} // namespace

void to_json(json& j, const JudgedVerdict& verdict) {
    json out{{"report", verdict.report}, {"configuration", verdict.configuration},
             {"time", jp::finite(verdict.time, "time")}};
    if (verdict.app) out["app"] = *verdict.app;
    j = std::move(out);
}

void from_json(const json& j, JudgedVerdict& verdict) {
    jp::object(j, "");
    JudgedVerdict v;
    v.report = value<HintReport>(jp::required(j, "report", ""), "report");
    v.configuration = value<HintConfiguration>(jp::required(j, "configuration", ""), "configuration");
    if (const auto* app = jp::optional(j, "app")) v.app = value<AppBuild>(*app, "app");
    v.time = jp::number(jp::required(j, "time", ""), "time");
    verdict = std::move(v);
}

} // namespace veltrane
