#pragma once

// The sentence of an error as the live run shows it: what() of a std::exception.

#include "host/FailureText.hpp"

#include <exception>
#include <string>

namespace veltrane {

inline std::string described(const std::exception_ptr& error) { return describe(error, "an unknown error"); }

} // namespace veltrane
