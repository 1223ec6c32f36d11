#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace veltrane {

// The sentence of a caught failure: what() of a std::exception, else (something thrown that is no
// std::exception, or no failure at all) the caller's `fallback`.
inline std::string describe(const std::exception_ptr& error, std::string_view fallback) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return std::string(fallback);
}

} // namespace veltrane
