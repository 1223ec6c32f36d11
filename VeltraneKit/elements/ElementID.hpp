#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

namespace veltrane {

// The identity of one element kind: the Element ID octet, and for an extension element (ID 255)
// its Element ID Extension octet.
struct ElementID {
    std::int64_t id = 0;                // 255 for every extension element
    std::optional<std::int64_t> ext;    // absent for a base element

    // A base element (`ext` absent).
    static constexpr ElementID base(std::int64_t id) { return ElementID{id, std::nullopt}; }
    // An extension element: ID 255 with the given extension.
    static constexpr ElementID extension(std::int64_t ext) { return ElementID{255, ext}; }

    // "61" for a base element, "255/108" for an extension element.
    std::string description() const;

    // An absent `ext` equals only an absent `ext`: 255 without extension is no extension element.
    friend constexpr bool operator==(const ElementID&, const ElementID&) = default;
};

// JSON: {"id": n} or {"id": 255, "ext": m}; decoding requires "id", reads "ext" when present and
// ignores other keys.
void to_json(nlohmann::json& j, const ElementID& element);
void from_json(const nlohmann::json& j, ElementID& element);

} // namespace veltrane

// Fed `id`, then a presence flag of `ext`, then `ext` when present.
template <>
struct std::hash<veltrane::ElementID> {
    std::size_t operator()(const veltrane::ElementID& element) const noexcept;
};

namespace veltrane {

using ElementIDSet = std::unordered_set<ElementID>;

} // namespace veltrane
