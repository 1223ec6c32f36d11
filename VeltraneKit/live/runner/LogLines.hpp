#pragma once

// The lines of a log the sensor's recorder wrote, as every reader of fetched logs cuts them: at
// each line feed except one right after a carriage return (the pair is no line end), empty lines
// dropped, nothing trimmed. Private to the runner.

#include "decode/base/BaseValues.hpp"
#include "sensor/KeyValueLine.hpp"

#include <string_view>

namespace veltrane::recorderlog {

template <class Each>
void forEachLine(std::string_view text, Each each) {
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        const bool lineEnd = at == text.size() || (text[at] == '\n' && (at == 0 || text[at - 1] != '\r'));
        if (!lineEnd) continue;
        if (at > start) each(text.substr(start, at - start));
        start = at + 1;
    }
}

// The radio a line's "role" names: exactly "capA" or "capB". (Through a plain out value: GCC 12
// takes an optional Radio that crosses a lambda for uninitialised.)
inline bool readRole(const KeyValueLine& line, Radio& radio) {
    const auto role = line.value("role");
    if (role == "capA") {
        radio = Radio::capA;
        return true;
    }
    if (role == "capB") {
        radio = Radio::capB;
        return true;
    }
    return false;
}

} // namespace veltrane::recorderlog
