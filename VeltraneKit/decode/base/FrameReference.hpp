#pragma once

#include "decode/base/BaseValues.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace veltrane {

// One frame of a recording: the capture radio whose file holds it and its number in that file,
// counted from 1. It has no stored form.
struct FrameReference {
    Radio radio = Radio::capA;
    std::int64_t number = 0;

    friend bool operator==(const FrameReference&, const FrameReference&) = default;
};

} // namespace veltrane

// Fed the radio's raw text, then the number.
template <>
struct std::hash<veltrane::FrameReference> {
    std::size_t operator()(const veltrane::FrameReference& reference) const noexcept {
        const std::size_t radio = std::hash<std::string_view>{}(veltrane::rawValue(reference.radio));
        return radio ^ (std::hash<std::int64_t>{}(reference.number) + 0x9e3779b97f4a7c15ull + (radio << 6) + (radio >> 2));
    }
};
