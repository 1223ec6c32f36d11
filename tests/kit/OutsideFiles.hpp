#pragma once

// What may stand in a file's place in a folder someone else gave, each a fault of its own for a
// reader that opens whatever it is given: a FIFO (the open waits for a writer for ever), a link
// to /dev/zero and a device node of it (neither ever ends), and a sparse file one byte larger than
// the reader takes (its size is there without its bytes). Each with the FileError a reader by the
// one opening rule (host/RegularFile.hpp) gives for it.

#include "BoundedChild.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veltrane::testkit {

struct OutsideFile {
    const char* name;    // "a FIFO"
    int code;            // the FileError's code
    std::string reason;  // how its reason begins: "it is a FIFO"
    // Makes it at the path, for a reader that takes at most `largest` bytes. An empty text when
    // made, else why this machine cannot make it (a device node needs CAP_MKNOD).
    std::function<std::string(const std::filesystem::path&, std::uintmax_t largest)> make;
};

// The four, in this order: a FIFO, a link to /dev/zero, a device, an overlong file. `sized`
// false leaves out the overlong one, for a file that is never read whole (a mapped capture).
std::vector<OutsideFile> outsideFiles(bool sized = true);

// How many times `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part);

// Runs `read` and tells its FileError as "<code> <what()>", or "no error"; any other error passes.
std::string fileErrorOf(const std::function<void()>& read);

// `told` (what fileErrorOf gave in a bounded child) is the refusal of `file` as `kind` is refused:
// its code, the file named once, at the start, then the reason.
void expectRefused(const BoundedOutcome& told, const OutsideFile& kind, const std::filesystem::path& file);

// `told` ("<count> | <fileErrorOf>", from a bounded child) kept `lines` status lines without an
// error, or, when `refused`, kept none and named `file` as too large to read here.
void expectKeptOrTooLarge(const BoundedOutcome& told, bool refused, std::size_t lines, const std::filesystem::path& file);

} // namespace veltrane::testkit
