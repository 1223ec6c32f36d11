/*
 * Orders, searches and trims UTF-8 names with ICU. Sort keys come from a collator that
 * naturalCollator picks for the locale; each text is turned into UTF-16 and then into key bytes,
 * which a caller can compare without ICU. The containment test folds the case of both texts before
 * it searches. The trimming functions share one template that walks the UTF-8 bytes in place, so
 * what they return is an unchanged slice of the input.
 */
#include "mist/LocalizedText.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>

namespace veltrane {

static icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// The C and POSIX locales name no language; ICU takes them for en_US_POSIX, whose order puts every
// capital before every small letter ("Site 10" before "site 2", "PMF capable" before "apple").
static bool namesNoLanguage(const icu::Locale& locale) {
    // ICU keeps language codes in small letters, so the locale made from "C" has the language "c";
    // en_US_POSIX is caught by its variant instead.
    return std::strcmp(locale.getVariant(), "POSIX") == 0 || std::strcmp(locale.getLanguage(), "c") == 0 ||
           std::strcmp(locale.getLanguage(), "") == 0;
}

// A collator is cheap next to a network answer, and one per call needs no lock.
static std::unique_ptr<icu::Collator> naturalCollator(std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    // The view need not end in a zero byte, which the Locale constructor needs, hence the
    // std::string.
    auto locale = name.empty() ? icu::Locale::getDefault() : icu::Locale(std::string(name).c_str());
    if (name == "C" || name == "POSIX" || namesNoLanguage(locale)) locale = icu::Locale::getEnglish();
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
        // before the root locale is tried. If that fails too, the result is null and the caller
        // must cope.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) collator.reset();
    }
    if (collator) {
        status = U_ZERO_ERROR;
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        // Secondary: accents count, case does not.
        collator->setAttribute(UCOL_STRENGTH, UCOL_SECONDARY, status);
    }
    return collator;
}

std::vector<std::string> localizedStandardSortKeys(const std::vector<std::string_view>& texts) {
    return localizedStandardSortKeys(texts, {});
}

// Texts that differ only in case, such as "PMF" and "pmf", get equal keys, so a caller that wants
// a fixed order among them must break the tie.
std::vector<std::string> localizedStandardSortKeys(const std::vector<std::string_view>& texts,
                                                   std::string_view locale) {
    const auto collator = naturalCollator(locale);
    std::vector<std::string> keys;
    keys.reserve(texts.size());
    for (const auto text : texts) {
        // With no collator the text's own bytes are the key. One collator serves the whole call,
        // so the two sorts of key never mix in one result.
        if (!collator) {
            keys.emplace_back(text);
            continue;
        }
        const auto unicodeText = unicode(text);
        std::vector<std::uint8_t> key(64);
        // getSortKey returns the length the whole key needs, zero byte included, even when the
        // buffer is too short: a key of 90 bytes makes the first call return 90, and the second
        // fills the enlarged buffer.
        auto length = collator->getSortKey(unicodeText, key.data(), static_cast<std::int32_t>(key.size()));
        if (length > static_cast<std::int32_t>(key.size())) {
            key.resize(static_cast<std::size_t>(length));
            length = collator->getSortKey(unicodeText, key.data(), length);
        }
        // The key ends in a zero byte, which adds nothing to the order.
        keys.emplace_back(reinterpret_cast<const char*>(key.data()), length > 0 ? static_cast<std::size_t>(length - 1) : 0u);
    }
    return keys;
}

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view part) {
    // Turkish and Azeri fold the dotted and dotless i apart.
    const char* language = icu::Locale::getDefault().getLanguage();
    const std::uint32_t options = (std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0)
                                      ? U_FOLD_CASE_EXCLUDE_SPECIAL_I
                                      : U_FOLD_CASE_DEFAULT;
    // Folding can change the length ("ß" becomes "ss"), so a position found here is one in the
    // folded text and serves only as a yes or no.
    auto folded = unicode(text).foldCase(options);
    auto foldedPart = unicode(part).foldCase(options);
    return folded.indexOf(foldedPart) >= 0;
}

// A tab is a control character to Unicode, not a space separator, so it is named on its own.
static bool isHorizontalSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Moves `start` and `end` inwards by whole code points while `blank` holds: "\t AP " ends with
// start 2 and end 4, giving "AP". Ill-formed bytes read as a negative code point and stop the
// walk, so they are kept. In an all-blank text `start` reaches the length, the second loop does
// not run and the result is empty.
template <typename Blank>
static std::string trimmed(std::string_view text, Blank blank) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !blank(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !blank(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string trimmedHorizontalSpace(std::string_view text) { return trimmed(text, isHorizontalSpace); }

std::string trimmedWhiteSpace(std::string_view text) {
    return trimmed(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

} // namespace veltrane
