#pragma once

// How test failures show Mist values: an error by its case and text, a JSON value as JSON.

#include "mist/MistError.hpp"
#include "mist/MistJSON.hpp"

#include <nlohmann/json.hpp>

#include <ostream>

namespace veltrane {

inline void PrintTo(const MistError& error, std::ostream* out) {
    *out << "MistError(" << static_cast<int>(error.kind()) << ": " << error.what() << ")";
}

inline void PrintTo(const MistJSON& value, std::ostream* out) { *out << nlohmann::json(value).dump(); }

} // namespace veltrane
