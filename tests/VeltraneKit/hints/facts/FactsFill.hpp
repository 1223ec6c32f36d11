/*
 * Fills a value by recursion on its type: a compile-time chain of branches picks the rule, and
 * containers, optionals and records call back into the same function for what they hold. One
 * counter runs through the whole walk, so numbers and strings differ from field to field and a
 * swapped pair shows up in a comparison.
 */
#pragma once

// A facts value with every optional present and every list holding one element, walked from the
// field tables themselves, so that a field left out of a table's reader or writer shows up.

#include "hints/facts/HintFacts.hpp"

#include <string>

namespace veltrane::testing {

struct Filler {
    int next = 1;

    template <typename T>
    void fill(T& value) {
        // bool is an integral type too, so it has to be caught before the integer branch.
        if constexpr (std::is_same_v<T, bool>) {
            value = true;
        } else if constexpr (std::is_same_v<T, double>) {
            // A quarter is exact in binary, so the value compares equal without rounding, and a
            // field cut to an integer is noticed.
            value = next++ + 0.25;
        } else if constexpr (std::is_integral_v<T>) {
            value = next++;
        } else if constexpr (std::is_same_v<T, std::string>) {
            value = "text" + std::to_string(next++);
        } else if constexpr (fields::TextEnum<T>) {
            value = enumTexts(value).back().first;
        } else if constexpr (fields::IsOptional<T>::value) {
            typename T::value_type inner{};
            fill(inner);
            value = std::move(inner);
        } else if constexpr (fields::IsBox<T>::value) {
            std::remove_cvref_t<decltype(value->value)> inner{};
            fill(inner);
            value = std::make_shared<const EquatableBox<decltype(inner)>>(std::move(inner));
        } else if constexpr (std::is_same_v<T, HintFacts::AccessCategoriesRef>) {
            // This stands ahead of the general shared-pointer branch because the object gets its
            // counts and call through its constructor.
            HintFacts::Call call;
            fill(call);
            AccessCategoryCounts counts;
            counts.frames = next++;
            value = std::make_shared<const HintFacts::AccessCategories>(
                HintFacts::AccessCategories::Counts{{Direction::uplink, {{AccessCategory::voice, counts}}}}, call);
        } else if constexpr (fields::IsShared<T>::value) {
            std::remove_const_t<typename T::element_type> inner{};
            fill(inner);
            value = std::make_shared<const decltype(inner)>(std::move(inner));
        } else if constexpr (fields::IsVector<T>::value) {
            typename T::value_type inner{};
            fill(inner);
            value = {std::move(inner)};
        } else if constexpr (fields::IsSet<T>::value) {
            // Set elements and map keys are value-initialized, not filled; only mapped values draw
            // on the counter.
            value = {typename T::value_type{}};
        } else if constexpr (fields::IsMap<T>::value) {
            typename T::mapped_type inner{};
            fill(inner);
            value = {{typename T::key_type{}, std::move(inner)}};
        } else if constexpr (fields::Record<T>) {
            T::eachField([&](const char*, auto member) {
                fill(value.*member);
                return true;
            });
        }
        // Values of other subsystems keep their defaults.
    }
};

// Each call starts a new counter at 1, so two calls give the same values.
inline HintFacts fullFacts() {
    HintFacts facts;
    Filler{}.fill(facts);
    return facts;
}

} // namespace veltrane::testing
