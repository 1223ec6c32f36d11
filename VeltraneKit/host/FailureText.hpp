#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace veltrane {

// What the system ran out of, when a failure is that: memory (the library's std::bad_alloc, or a
// size past what a container holds) or room for one more thread (std::thread's system_error).
enum class Exhaustion { none, memory, thread };

inline Exhaustion exhaustionOf(const std::exception& error) {
    if (dynamic_cast<const std::bad_alloc*>(&error) || dynamic_cast<const std::length_error*>(&error))
        return Exhaustion::memory;
    if (const auto* system = dynamic_cast<const std::system_error*>(&error);
        system && system->code() == std::errc::resource_unavailable_try_again)
        return Exhaustion::thread;
    return Exhaustion::none;
}

// The sentences for running out; the library's own words ("std::bad_alloc", "Resource temporarily
// unavailable") tell a user nothing of what was too much.
inline constexpr std::string_view outOfMemoryText = "There is not enough memory here to finish this.";
inline constexpr std::string_view noThreadText =
    "A thread could not be started: the system allows this program no more threads or memory.";

// The sentence of a caught failure: what() of a std::exception, else (something thrown that is no
// std::exception, or no failure at all) the caller's `fallback`. Memory that ran out is said as
// `tooLarge` when the caller names what it was reading ("x.pcapng is too large to read here."),
// else as outOfMemoryText; a thread that could not start as noThreadText.
inline std::string describe(const std::exception_ptr& error, std::string_view fallback, std::string_view tooLarge = {}) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        switch (exhaustionOf(e)) {
        case Exhaustion::memory: return std::string(tooLarge.empty() ? outOfMemoryText : tooLarge);
        case Exhaustion::thread: return std::string(noThreadText);
        case Exhaustion::none: break;
        }
        return e.what();
    } catch (...) {
    }
    return std::string(fallback);
}

} // namespace veltrane
