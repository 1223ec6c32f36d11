#pragma once

// What every tshark run of the decoder shares: its error, the count of output that does not parse,
// the holder of a run's first failure, and the line logged when a run ends.
//
// Threads: UnreadableLines is written from the output handlers of two tshark children at once and
// read by its owner; FailureBox is written from a run's output handler and read by the run's task.
// Each keeps its value behind its own mutex, held for one update or read and never while logging.

#include "host/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>

namespace veltrane {

class DecodeError : public Error {
public:
    enum class Kind { tsharkFailed, unreadableLine, tsharkNotFound, frameTooLong };

    // "tshark failed with exit status <status>: <message>" (the ": " even for an empty message),
    // the message without tshark's root warning (withoutRootWarning).
    static DecodeError tsharkFailed(std::int32_t status, std::string message);
    // "tshark line does not match the field list: " and the line's first 120 characters.
    static DecodeError unreadableLine(std::string line);
    static DecodeError tsharkNotFound();
    // "tshark printed more than <limit> for one frame, left out: " and the first 120 characters of
    // what a reader kept of that output (its head): a fields line or a JSON packet past its bound.
    static DecodeError frameTooLong(std::size_t limit, std::string head);

    Kind kind() const noexcept { return kind_; }
    std::int32_t status() const noexcept { return status_; }
    // The bound of frameTooLong, in bytes; 0 for the other cases.
    std::size_t limit() const noexcept { return limit_; }
    // The message of tsharkFailed; the whole line of unreadableLine; the head of frameTooLong.
    const std::string& text() const noexcept { return text_; }

    friend bool operator==(const DecodeError& a, const DecodeError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.text_ == b.text_ && a.limit_ == b.limit_;
    }

private:
    DecodeError(Kind kind, std::int32_t status, std::string text, std::string sentence);
    Kind kind_;
    std::int32_t status_ = 0;
    std::string text_;
    std::size_t limit_ = 0;
};

// The count of lines (or packets) of one decoded stream that did not parse, shared by the tshark
// children of that stream. Create it with std::make_shared and hand it to the decoders.
class UnreadableLines {
public:
    // Counts `text` and logs it (its first 200 characters) to the decode log for the 1st, 10th,
    // 100th, ... such line. Never throws.
    void note(std::string_view text);
    // Counts one frame's output left out for its length, as note does, logging "longer than <limit>: "
    // and its head.
    void noteTooLong(std::size_t limit, std::string_view head);
    std::int64_t count() const;

private:
    mutable std::mutex mutex_;
    std::int64_t counted_ = 0;
};

// What a decoder keeps of one tshark run's standard error (DataBuffer::appendWithin): its first
// lines say why it failed, and a capture that makes tshark warn for every frame must not fill memory.
inline constexpr std::size_t keptTsharkErrorBytes = 64 * 1024;

// The first failure of one decoder run, reported once tshark has ended.
class FailureBox {
public:
    // Keeps `error` unless a failure is already kept: the first one wins.
    void record(std::exception_ptr error);
    // The kept failure, or null.
    std::exception_ptr first() const;

private:
    mutable std::mutex mutex_;
    std::exception_ptr first_;
};

// Writes the end of a tshark run to the decode log: "tshark (<name>): [stopped, ]exit <status>"
// and, with error text, ": " and that text condensed to one line. Nothing when there is no error
// text and the run was stopped or succeeded; error level for a failed run that was not stopped,
// the default level otherwise. `errorText` is the run's standard error, already trimmed (the root
// warning is left out here); `stopped` says whether the run's task was cancelled.
void logTsharkEnd(std::string_view name, std::int32_t status, std::string_view errorText, bool stopped);

// tshark's standard error without the line it writes whenever it runs as root ("Running as user
// "root" and group "root". This could be dangerous."), which says nothing about the run.
std::string withoutRootWarning(std::string_view text);

// The first `count` characters (Unicode scalars) of UTF-8 text; all of it when shorter.
std::string_view prefixCharacters(std::string_view text, std::size_t count);

} // namespace veltrane
