/*
 * Text helpers for comparing and searching: path normalising, lower-casing, splitting and
 * composing. Lower-casing and splitting take a plain byte loop for ASCII input and go through
 * ICU's UTF-16 strings for the rest.
 */
#include "library/LibraryText.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace veltrane {

std::filesystem::path standardised(const std::filesystem::path& path) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    // If the working directory can't be read, the path is normalised as given and may stay
    // relative.
    if (error) absolute = path;
    auto normal = absolute.lexically_normal();
    // "/a/b/" has an empty file name, so its parent "/a/b" is taken. "/" has no relative part and
    // is left alone.
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

namespace LibraryText {

static icu::UnicodeString unicode(std::string_view text) {
    // ICU lengths are 32-bit, so the text must stay below 2 GiB. Malformed UTF-8 turns into
    // U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

static bool isASCII(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Unicode's white space within ASCII.
static bool isASCIIWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string lowerCased(std::string_view text) {
    // ASCII text, which addresses and most names are, lower-cases the same without ICU.
    if (isASCII(text)) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    std::string out;
    unicode(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::vector<std::string> splitAtWhiteSpace(std::string_view text) {
    std::vector<std::string> pieces;
    if (isASCII(text)) {
        std::size_t start = 0;
        // Runs one step past the end, which acts as a final separator: " ab c" gives "ab" at index
        // 3 and "c" at index 5.
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && !isASCIIWhiteSpace(text[i])) continue;
            if (i > start) pieces.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
        return pieces;
    }
    auto whole = unicode(text);
    icu::UnicodeString piece;
    auto flush = [&] {
        if (piece.isEmpty()) return;
        std::string out;
        piece.toUTF8String(out);
        pieces.push_back(std::move(out));
        piece.remove();
    };
    for (std::int32_t i = 0; i < whole.length();) {
        UChar32 c = whole.char32At(i);
        if (u_isUWhiteSpace(c)) flush();
        else piece.append(c);
        // Advances by one or two units, so a surrogate pair is never split.
        i += U16_LENGTH(c);
    }
    flush();
    return pieces;
}

std::string composed(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = icu::Normalizer2::getNFCInstance(status);
    // On an ICU error the text is returned unchanged.
    if (U_FAILURE(status)) return std::string(text);
    auto normal = nfc->normalize(unicode(text), status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

} // namespace LibraryText
} // namespace veltrane
