#pragma once

// The sentence of an error as the live run shows it: what() of a std::exception.

#include <exception>
#include <string>

namespace veltrane {

inline std::string described(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "an unknown error";
}

} // namespace veltrane
