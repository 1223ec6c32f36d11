/*
 * Builds the errors of a tshark run, counts output that does not parse and decides what reaches
 * the decode log. The factories that take text compose the readable sentence first and then move
 * the raw text in beside it. Standard error passes through withoutRootWarning for both
 * tsharkFailed and logTsharkEnd, so the warning alone counts as no text in either. The counter and
 * the failure box each take their own mutex for every access.
 */
#include "decode/DecodeError.hpp"

#include "host/Log.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace veltrane {

DecodeError::DecodeError(Kind kind, std::int32_t status, std::string text, std::string sentence)
    : Error(std::move(sentence)), kind_(kind), status_(status), text_(std::move(text)) {}

// tshark's own line when it runs as root: "Running as user "root" and group "root". This could be
// dangerous." It says nothing about the run and would open every sentence made of what it wrote.
static bool isRootWarning(std::string_view line) {
    // Lines are split at the line feed only, so the carriage return of a CRLF break is still here
    // and would defeat the ends_with test.
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line.starts_with("Running as user \"") && line.ends_with("This could be dangerous.");
}

// Copies the text line by line, each with its own break, and skips the warning. "a\n" followed by
// an unterminated warning first leaves "a\n"; the final step drops that break and gives "a".
std::string withoutRootWarning(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    bool removed = false;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        const auto next = std::min(end + 1, text.size());
        if (isRootWarning(text.substr(at, end - at))) removed = true;
        else kept.append(text.substr(at, next - at));
        at = next;
    }
    // A text that did not end in a line break does not get one from the line before the warning.
    if (removed && !text.ends_with('\n') && kept.ends_with('\n')) kept.pop_back();
    return kept;
}

DecodeError DecodeError::tsharkFailed(std::int32_t status, std::string message) {
    message = withoutRootWarning(message);
    auto sentence = fmt::format("tshark failed with exit status {}: {}", status, message);
    return DecodeError(Kind::tsharkFailed, status, std::move(message), std::move(sentence));
}

DecodeError DecodeError::unreadableLine(std::string line) {
    // Must come before the move: prefixCharacters returns a view into line, not a copy.
    auto sentence = fmt::format("tshark line does not match the field list: {}", prefixCharacters(line, 120));
    return DecodeError(Kind::unreadableLine, 0, std::move(line), std::move(sentence));
}

// "1 MiB", "64 KiB", or a count of bytes.
static std::string sizeText(std::size_t bytes) {
    // Only exact multiples get a larger unit, so no bound is rounded: 65536 gives "64 KiB", 1536
    // stays "1536 bytes".
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return fmt::format("{} MiB", bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0) return fmt::format("{} KiB", bytes / 1024);
    return fmt::format("{} bytes", bytes);
}

DecodeError DecodeError::frameTooLong(std::size_t limit, std::string head) {
    auto sentence = fmt::format("tshark printed more than {} for one frame, left out: {}", sizeText(limit),
                                prefixCharacters(head, 120));
    DecodeError error(Kind::frameTooLong, 0, std::move(head), std::move(sentence));
    error.limit_ = limit;
    return error;
}

DecodeError DecodeError::tsharkNotFound() {
    return DecodeError(Kind::tsharkNotFound, 0, {},
                       "The app's tshark is missing: install Veltrane again, or from the source run "
                       "tools/tshark-bundle.");
}

std::string_view prefixCharacters(std::string_view text, std::size_t count) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Cuts only where a new character starts, so a multi-byte one is never split: one
        // character of "éa" is the first two bytes.
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

// 1, 10, 100, ...: a long run of bad lines is logged at each new order of magnitude only.
static bool isLoggedCount(std::int64_t count) {
    // Zero must not reach the loop below: 0 % 10 is 0, so it would never end.
    if (count < 1) return false;
    while (count % 10 == 0) count /= 10;
    return count == 1;
}

void UnreadableLines::note(std::string_view text) {
    std::int64_t now = 0;
    {
        // The number is taken under the lock, so two threads never get the same one and each power
        // of ten is logged once.
        std::lock_guard lock(mutex_);
        now = ++counted_;
    }
    if (!isLoggedCount(now)) return;
    Log::decode().errorPublic(fmt::format("tshark: a line that does not parse, left out ({} so far): {}", now,
                                          prefixCharacters(text, 200)));
}

void UnreadableLines::noteTooLong(std::size_t limit, std::string_view head) {
    // The introduction takes at most 40 characters, so with 160 of the head it fits the 200 that
    // note logs.
    note(fmt::format("longer than {}: {}", sizeText(limit), prefixCharacters(head, 160)));
}

std::int64_t UnreadableLines::count() const {
    std::lock_guard lock(mutex_);
    return counted_;
}

void FailureBox::record(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!first_) first_ = std::move(error);
}

std::exception_ptr FailureBox::first() const {
    std::lock_guard lock(mutex_);
    return first_;
}

void logTsharkEnd(std::string_view name, std::int32_t status, std::string_view stderrText, bool stopped) {
    const auto errorText = withoutRootWarning(stderrText);
    if (errorText.empty() && (stopped || status == 0)) return;
    auto message = fmt::format("tshark ({}): {}exit {}", name, stopped ? "stopped, " : "", status);
    if (!errorText.empty()) {
        message += ": ";
        message += Log::oneLine(errorText);
    }
    // A cancelled run may well end with a non-zero status, so only an unstopped one is logged as
    // an error; warnings from a successful run are a notice.
    if (!stopped && status != 0)
        Log::decode().errorPublic(std::move(message));
    else
        Log::decode().noticePublic(std::move(message));
}

} // namespace veltrane
