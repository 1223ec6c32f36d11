#include "recording/JSONTopLevel.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrane {

namespace {

using Byte = unsigned char;

bool isBlank(Byte c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool isDigit(Byte c) { return c >= '0' && c <= '9'; }
bool isHex(Byte c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes that stand for themselves inside a text.
constexpr auto plainTable = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

// The library turns a number into a double with strtod and refuses one that overflows; strtod
// itself follows the locale's decimal point, which the library swaps in, so the C locale's is used.
bool overflows(const Byte* from, const Byte* to) {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string token(reinterpret_cast<const char*>(from), static_cast<std::size_t>(to - from));
    // Without a locale of its own (out of memory) the process's has to do.
    return std::isinf(c ? ::strtod_l(token.c_str(), nullptr, c) : std::strtod(token.c_str(), nullptr));
}

class Scanner {
public:
    Scanner(std::string_view text, int limit)
        : at_(reinterpret_cast<const Byte*>(text.data())), end_(at_ + text.size()), limit_(limit) {}

    std::optional<JSONTopLevel> run() {
        // A byte order mark is skipped only at the very start.
        if (end_ - at_ >= 3 && at_[0] == 0xEF && at_[1] == 0xBB && at_[2] == 0xBF) at_ += 3;
        JSONTopLevel top;
        skipBlanks();
        top.isObject = at_ < end_ && *at_ == '{';
        if (!value(top)) return std::nullopt;
        skipBlanks();
        if (at_ == end_) return top;
        // The library reads a zero byte as the end of its input and never looks past it, but the
        // nesting limit is counted over every byte.
        if (*at_ != 0 || tailTooDeep()) return std::nullopt;
        return top;
    }

private:
    // The nesting past the end the library sees: brackets outside texts, from a depth of 0.
    bool tailTooDeep() const {
        return nestedTooDeep(std::string_view(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(end_ - at_)),
                             limit_);
    }

    // Pretty-printed files are mostly indentation and plain texts: both are skipped sixteen bytes
    // at a time. The loops run on a local pointer: bytes read through the member could alias it.
    [[gnu::always_inline]] void skipBlanks() {
        const Byte* p = at_;
        if (p >= end_ || !isBlank(*p)) return;
#if defined(__SSE2__)
        while (end_ - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i blank = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(blank));
            if (mask != 0xFFFF) {
                at_ = p + __builtin_ctz(~mask);
                return;
            }
            p += 16;
        }
#endif
        while (p < end_ && isBlank(*p)) ++p;
        at_ = p;
    }

    [[gnu::always_inline]] void skipPlain() {
        const Byte* p = at_;
#if defined(__SSE2__)
        while (end_ - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // Signed, so that bytes from 0x80 up count as below 0x20 too.
            const __m128i special = _mm_or_si128(
                _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            if (mask != 0) {
                at_ = p + __builtin_ctz(mask);
                return;
            }
            p += 16;
        }
#endif
        while (p < end_ && plainTable[*p]) ++p;
        at_ = p;
    }

    // The value at the position, whole; the top-level object's members go into `top`.
    bool value(JSONTopLevel& top) {
        // Open containers, innermost last: true for an object. Only the top-level object (the
        // first) collects members.
        const auto open = std::make_unique<bool[]>(static_cast<std::size_t>(std::max(limit_, 0)) + 1);
        int depth = 0;
        const bool collects = top.isObject;
        const Byte* memberValue = nullptr;
        const Byte* keyFrom = nullptr; // of the top-level member
        const Byte* keyTo = nullptr;
        const Byte* innerFrom = nullptr; // of a nested one, not kept
        const Byte* innerTo = nullptr;
        const auto nextKey = [&] { return depth == 1 ? key(keyFrom, keyTo) : key(innerFrom, innerTo); };
        for (;;) {
            // A value starts here.
            skipBlanks();
            if (at_ >= end_) return false;
            if (depth == 1 && collects) memberValue = at_;
            const Byte c = *at_;
            if (c == '{' || c == '[') {
                if (depth >= limit_) return false;
                ++at_;
                skipBlanks();
                if (at_ < end_ && *at_ == (c == '{' ? '}' : ']')) {
                    ++at_; // empty: a finished value
                } else {
                    open[depth++] = c == '{';
                    if (c == '{' && !nextKey()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // A value ended; close what ends with it.
            for (;;) {
                if (depth == 0) return true;
                if (depth == 1 && memberValue) {
                    if (!addMember(top, keyFrom, keyTo, memberValue)) return false;
                    memberValue = nullptr;
                }
                skipBlanks();
                if (at_ >= end_) return false;
                const bool object = open[depth - 1];
                if (*at_ == ',') {
                    ++at_;
                    if (object && !nextKey()) return false;
                    break; // the next value
                }
                if (*at_ != (object ? '}' : ']')) return false;
                ++at_;
                --depth;
            }
        }
    }

    bool addMember(JSONTopLevel& top, const Byte* keyFrom, const Byte* keyTo, const Byte* valueFrom) {
        const std::string_view raw(reinterpret_cast<const char*>(keyFrom), static_cast<std::size_t>(keyTo - keyFrom));
        std::string key;
        if (raw.find('\\') == std::string_view::npos) {
            key.assign(raw.substr(1, raw.size() - 2));
        } else {
            try {
                key = nlohmann::json::parse(raw).get<std::string>();
            } catch (const nlohmann::json::exception&) {
                return false;
            }
        }
        top.members.push_back({std::move(key), std::string_view(reinterpret_cast<const char*>(valueFrom),
                                                                 static_cast<std::size_t>(at_ - valueFrom))});
        return true;
    }

    // A member's key and its colon; the key's bytes, quotes included.
    bool key(const Byte*& from, const Byte*& to) {
        skipBlanks();
        from = at_;
        if (at_ >= end_ || *at_ != '"' || !text()) return false;
        to = at_;
        skipBlanks();
        if (at_ >= end_ || *at_ != ':') return false;
        ++at_;
        return true;
    }

    bool scalar() {
        switch (*at_) {
        case '"': return text();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        default: return number();
        }
    }

    bool word(std::string_view literal) {
        if (static_cast<std::size_t>(end_ - at_) < literal.size() ||
            std::string_view(reinterpret_cast<const char*>(at_), literal.size()) != literal)
            return false;
        at_ += literal.size();
        return true;
    }

    bool number() {
        const Byte* p = at_;
        const Byte* const end = end_;
        const auto digitsFrom = [&] {
            while (p < end && isDigit(*p)) ++p;
        };
        if (*p == '-') ++p;
        if (p >= end) return false;
        const Byte* digits = p;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            digitsFrom();
        } else {
            return false;
        }
        // Without an exponent, fewer than 309 digits before the point stay below the largest double.
        bool check = p - digits >= 300;
        if (p < end && *p == '.') {
            ++p;
            if (p >= end || !isDigit(*p)) return false;
            digitsFrom();
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end || !isDigit(*p)) return false;
            digitsFrom();
            check = true;
        }
        const Byte* from = at_;
        at_ = p;
        return !check || !overflows(from, p);
    }

    // A text, from its opening quote past its closing one.
    bool text() {
        ++at_;
        for (;;) {
            skipPlain();
            if (at_ >= end_) return false;
            const Byte c = *at_;
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c == '\\') {
                if (!escape()) return false;
            } else if (!sequence()) {
                return false; // a control character, or not UTF-8
            }
        }
    }

    // \uXXXX as a number; none when the digits are not four hexadecimal ones.
    std::optional<unsigned> codeUnit() {
        if (end_ - at_ < 6 || at_[0] != '\\' || at_[1] != 'u') return std::nullopt;
        unsigned value = 0;
        for (int k = 2; k < 6; ++k) {
            const Byte c = at_[k];
            if (!isHex(c)) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        at_ += 6;
        return value;
    }

    bool escape() {
        if (end_ - at_ < 2) return false;
        switch (at_[1]) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            at_ += 2;
            return true;
        case 'u': {
            const auto first = codeUnit();
            if (!first) return false;
            if (*first >= 0xDC00 && *first <= 0xDFFF) return false; // a low surrogate alone
            if (*first < 0xD800 || *first > 0xDBFF) return true;
            const auto second = codeUnit();
            return second && *second >= 0xDC00 && *second <= 0xDFFF;
        }
        default: return false;
        }
    }

    // One UTF-8 sequence of two to four bytes, as RFC 3629 allows them.
    bool sequence() {
        const Byte c = *at_;
        int more = 0;
        Byte low = 0x80, high = 0xBF; // the range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end_ - at_ <= more) return false;
        if (at_[1] < low || at_[1] > high) return false;
        for (int k = 2; k <= more; ++k)
            if (at_[k] < 0x80 || at_[k] > 0xBF) return false;
        at_ += more + 1;
        return true;
    }

    const Byte* at_;
    const Byte* end_;
    const int limit_;
};

} // namespace

std::optional<JSONTopLevel> JSONTopLevel::scan(std::string_view text, int nestingLimit) {
    return Scanner(text, nestingLimit).run();
}

// Deeper nesting than `limit` in bytes that may be JSON. Only what parses matters, and in JSON
// that parses every bracket outside a text is matched, so counting them is exact there.
bool nestedTooDeep(std::string_view bytes, int limit) {
    int depth = 0;
    bool inText = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inText) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inText = false;
        } else if (c == '"') {
            inText = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace veltrane
