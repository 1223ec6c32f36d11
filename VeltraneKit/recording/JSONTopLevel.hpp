#pragma once

// A JSON text checked whole, without building it: the members of its top-level object are handed
// back as keys and the bytes of their values, so a caller builds only the values it needs. A
// session.json of a long session is megabytes of lists whose elements a rewrite never looks at;
// building them as JSON trees was nearly all of a rewrite's time.
//
// What passes is exactly what the JSON library parses: RFC 8259 with a leading UTF-8 byte order
// mark allowed, texts of well-formed UTF-8 and paired surrogate escapes, and no number that
// overflows a double (1e400). Each member value's bytes parse on their own as the value the whole
// parse holds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct JSONTopLevel {
    struct Member {
        std::string key;        ///< unescaped
        std::string_view value; ///< the value's bytes, into the scanned text
    };
    bool isObject = false;
    // In the text's order, a key given twice listed twice (the library keeps the last).
    std::vector<Member> members{};

    // None when `text` is no JSON text, or when it nests deeper than `nestingLimit` brackets. The
    // library reads a zero byte after the value as the end of its text; the brackets outside texts
    // after it still count towards the limit, as a check over the whole file counts them.
    static std::optional<JSONTopLevel> scan(std::string_view text, int nestingLimit);
};

// Deeper nesting than `limit` in bytes that may be JSON. Only what parses matters, and in JSON
// that parses every bracket outside a text is matched, so counting them is exact there.
bool nestedTooDeep(std::string_view bytes, int limit);

} // namespace veltrane
