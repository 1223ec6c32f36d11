#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <utility>

namespace veltrane {

// An immutable, shared box around one value. Boxes are never changed: a new value means a new
// box, so copies of the holder that share a box never see each other's changes. Two boxes are
// equal when their values are.
template <typename T>
class EquatableBox final {
public:
    explicit EquatableBox(T value) : value(std::move(value)) {}

    const T value;

    friend bool operator==(const EquatableBox& a, const EquatableBox& b) { return a.value == b.value; }
};

// Two optional shared boxes compare by value: both absent, or both present with equal values.
template <typename T>
bool boxedEqual(const std::shared_ptr<const EquatableBox<T>>& a, const std::shared_ptr<const EquatableBox<T>>& b) {
    if (!a || !b) return !a && !b;
    return a == b || *a == *b;
}

// JSON: a box is its value alone, no wrapper; decoding wraps the decoded value in a new box.
template <typename T>
void to_json(nlohmann::json& j, const EquatableBox<T>& box) {
    j = box.value;
}

template <typename T, typename JSON>
std::shared_ptr<const EquatableBox<T>> decodeBox(const JSON& j) {
    return std::make_shared<const EquatableBox<T>>(j.template get<T>());
}

} // namespace veltrane
