/*
 * Turns a tshark run into a table: tsharkOutput gives the text, and rows splits it into lines and
 * tab-separated fields.
 */
#pragma once

// Runs the pinned tshark over a file and hands back its standard output, for the cross-checks.

#include "host/ProcessRunner.hpp"
#include "decode/TsharkLocation.hpp"

#include <memory>
#include <string>
#include <vector>

namespace veltrane::capturetest {

inline std::string tsharkOutput(const std::string& tshark, std::vector<std::string> arguments) {
    // The callbacks hold their own references, so the buffers live as long as either callback
    // does. Standard error is kept apart and appears only in the exception thrown on a nonzero
    // status.
    auto out = std::make_shared<DataBuffer>();
    auto err = std::make_shared<DataBuffer>();
    const int status = run(
        tshark, arguments, std::nullopt, tsharkEnvironment(), [out](std::string_view chunk) { out->append(chunk); },
        [err](std::string_view chunk) { err->append(chunk); });
    if (status != 0) throw std::runtime_error("tshark failed: " + std::string(err->bytes()));
    return std::string(out->bytes());
}

// Lines of tab-separated fields.
inline std::vector<std::vector<std::string>> rows(const std::string& output) {
    std::vector<std::vector<std::string>> table;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        // A last line without a newline still counts, while a final newline adds no extra row.
        if (end == std::string::npos) end = output.size();
        std::vector<std::string> fields;
        const std::string line = output.substr(start, end - start);
        std::size_t at = 0;
        // Empty fields are kept so that columns stay in place: "a", two tabs and "b" give three
        // fields, and a blank line gives one empty field.
        for (;;) {
            const auto tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        table.push_back(std::move(fields));
        start = end + 1;
    }
    return table;
}

} // namespace veltrane::capturetest
