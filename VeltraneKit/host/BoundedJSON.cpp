#include "host/BoundedJSON.hpp"

#include "host/Error.hpp"

#include <fmt/format.h>

#include <new>
#include <stdexcept>

namespace veltrane {

std::string tooLargeToRead(std::string_view name) { return fmt::format("{} is too large to read here", name); }

nlohmann::json parseBounded(std::string_view bytes, std::string_view name, std::size_t values, int depth,
                            std::size_t* counted) {
    using Event = nlohmann::json::parse_event_t;
    std::size_t built = 0;
    // Counted as each value starts, so the tree never holds more than the budget: what is left of
    // it when the parse is refused is freed within the budget too.
    const auto count = [&](int at, Event event, nlohmann::json&) {
        if (event != Event::value && event != Event::object_start && event != Event::array_start) return true;
        if (at > depth)
            throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                    fmt::format("{} nests deeper than {} levels", name, depth));
        if (++built > values)
            throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted,
                                    fmt::format("{}: it holds more than {} values", tooLargeToRead(name), values));
        return true;
    };
    try {
        auto parsed = nlohmann::json::parse(bytes, count);
        if (counted) *counted = built;
        return parsed;
    } catch (const std::bad_alloc&) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, tooLargeToRead(name));
    } catch (const std::length_error&) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, tooLargeToRead(name));
    }
}

} // namespace veltrane
