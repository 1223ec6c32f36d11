/*
 * Gives an ElementID its text, JSON and hash forms. In each of them the presence of the extension,
 * not just its value, tells an extension element from a base element, in line with the type's
 * equality. An element written by to_json reads back equal through from_json.
 */
#include "elements/ElementID.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace veltrane {

std::string ElementID::description() const {
    if (ext) return fmt::format("255/{}", *ext);
    return fmt::format("{}", id);
}

void to_json(nlohmann::json& j, const ElementID& element) {
    j = nlohmann::json::object();
    j["id"] = element.id;
    if (element.ext) j["ext"] = *element.ext;
}

static std::int64_t integerValue(const nlohmann::json& value, const char* key) {
    // Without this check get() would convert a floating-point number such as 61.5 to 61 instead of
    // failing.
    if (!value.is_number_integer())
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch,
                                fmt::format("the value of \"{}\" is not an integer", key));
    return value.get<std::int64_t>();
}

void from_json(const nlohmann::json& j, ElementID& element) {
    if (!j.is_object()) throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, "expected an object");
    const auto id = j.find("id");
    if (id == j.end()) throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, "no value for the key \"id\"");
    // Decoding goes into a local first, so a throw for a bad "ext" leaves the caller's element as
    // it was. A null "ext" counts as absent.
    ElementID decoded{integerValue(*id, "id"), std::nullopt};
    if (const auto ext = j.find("ext"); ext != j.end() && !ext->is_null()) decoded.ext = integerValue(*ext, "ext");
    element = decoded;
}

} // namespace veltrane

std::size_t std::hash<veltrane::ElementID>::operator()(const veltrane::ElementID& element) const noexcept {
    // A boost-style combine: order matters, so (id, absent) and (id, ext) hash apart.
    std::size_t seed = 0;
    const auto feed = [&seed](std::uint64_t value) {
        seed ^= std::hash<std::uint64_t>{}(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
    };
    feed(static_cast<std::uint64_t>(element.id));
    // The flag keeps the inputs for 255 without extension (255, 0) distinct from those for
    // extension 0 (255, 1, 0).
    feed(element.ext ? 1 : 0);
    if (element.ext) feed(static_cast<std::uint64_t>(*element.ext));
    return seed;
}
