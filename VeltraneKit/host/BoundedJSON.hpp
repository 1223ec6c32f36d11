#pragma once

// JSON read from a file or a peer, bounded by what the parse builds and not only by the bytes it
// reads: a 250 MiB file of one long array of digits is 125 million values, gigabytes as a tree, and
// the library's destructor of such a tree allocates too, where a failure ends the process.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace veltrane {

// `name` is too large to read here: the sentence for a reader that ran out of its budget or of
// memory, never a library's own word for it.
std::string tooLargeToRead(std::string_view name);

// `bytes` parsed, refusing past `values` values (each container and each scalar counts one) and
// past `depth` levels. Throws JSONDecodingError (dataCorrupted) naming `name` when past either, or
// when memory runs out under the parse; the library's own json::exception (not JSON) goes to the
// caller, which words it. With `built`, the values it built go there.
nlohmann::json parseBounded(std::string_view bytes, std::string_view name, std::size_t values,
                            int depth = std::numeric_limits<int>::max(), std::size_t* built = nullptr);

} // namespace veltrane
