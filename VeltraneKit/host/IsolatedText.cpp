/*
 * Copies a name between two isolate marks, counting the isolates it opens so that the result is
 * balanced whatever the name holds.
 */
#include "host/IsolatedText.hpp"

namespace veltrane {

namespace {

constexpr std::string_view firstStrongIsolate = "\xE2\x81\xA8";
constexpr std::string_view popIsolate = "\xE2\x81\xA9";

} // namespace

std::string isolated(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2 * popIsolate.size() + firstStrongIsolate.size());
    out += firstStrongIsolate;
    // Counts the name's own isolates only; at zero, a pop would close ours.
    std::size_t open = 0;
    for (std::size_t at = 0; at < name.size();) {
        const auto rest = name.substr(at);
        // U+2066, U+2067 and U+2068 open an isolate, U+2069 closes one; all are E2 81 A6..A9.
        if (rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x81' && rest[2] >= '\xA6' && rest[2] <= '\xA9') {
            if (rest[2] != '\xA9')
                ++open;
            else if (open == 0) {
                at += 3;
                continue;
            } else
                --open;
            out.append(rest.substr(0, 3));
            at += 3;
            continue;
        }
        out += name[at];
        ++at;
    }
    // For U+2067 followed by "a", open is 1 here: one pop for the name's isolate, then ours.
    for (; open > 0; --open) out += popIsolate;
    out += popIsolate;
    return out;
}

} // namespace veltrane
