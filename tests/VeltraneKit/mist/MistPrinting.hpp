#pragma once

// How test failures show Mist values: an error by its case and text, a JSON value as JSON.

#include "mist/MistError.hpp"
#include "mist/MistJSON.hpp"
#include "mist/MistView.hpp"

#include <nlohmann/json.hpp>

#include <ostream>

namespace veltrane {

inline void PrintTo(const MistError& error, std::ostream* out) {
    *out << "MistError(" << static_cast<int>(error.kind()) << ": " << error.what() << ")";
}

inline void PrintTo(const MistJSON& value, std::ostream* out) { *out << nlohmann::json(value).dump(); }

// The stored form, which every field takes part in; a value that cannot be written says so.
inline void PrintTo(const MistView& view, std::ostream* out) {
    try {
        *out << nlohmann::json(view).dump();
    } catch (const std::exception& error) {
        *out << "MistView(" << error.what() << ")";
    }
}

} // namespace veltrane
