/*
 * Turns cells and text into Markdown lines and adds them to a vector the caller owns. Each table
 * is built by tableRows, which passes header and row cells alike through tableCell, so callers
 * hand over cells without escaping the bars themselves. The functions that write a whole block
 * close it with an empty line; append adds just the lines it is given, and its caller closes the
 * block.
 */
#include "ReportTables.hpp"

#include "MarkdownText.hpp"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

namespace veltrane {
namespace SessionReport {

std::string tableCell(const std::string& text) {
    std::string barred;
    barred.reserve(text.size());
    for (const char c : text) {
        if (c == '|') barred += '\\';
        barred += c;
    }
    std::string out;
    out.reserve(barred.size());
    const std::string_view view(barred);
    std::size_t pieceStart = 0;
    // Adds the piece from pieceStart up to `end`. The break tag goes in front of a piece and only
    // once `out` holds text, so breaks at the start, at the end or in a row leave no stray tag:
    // "a", LF, LF, "b" gives two pieces with one tag between them.
    auto takePiece = [&](std::size_t end) {
        if (end <= pieceStart) return;
        if (!out.empty()) out += "<br>";
        out.append(view.substr(pieceStart, end - pieceStart));
    };
    for (std::size_t at = 0; at < view.size();) {
        // A length of 0 means no break starts here; otherwise the whole break is skipped, so CR LF
        // counts once.
        if (const auto length = SessionReport::lineBreakLength(view, at)) {
            takePiece(at);
            at += length;
            pieceStart = at;
            continue;
        }
        ++at;
    }
    // The text after the last break has no break behind it to trigger this.
    takePiece(view.size());
    return out;
}

static std::string rowLine(const std::vector<std::string>& cells) {
    std::string line = "| ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) line += " | ";
        line += tableCell(cells[i]);
    }
    line += " |";
    return line;
}

std::vector<std::string> tableRows(const std::vector<std::string>& header,
                                   const std::vector<std::vector<std::string>>& rows) {
    if (rows.empty()) return {};
    std::vector<std::string> lines;
    lines.reserve(rows.size() + 2);
    lines.push_back(rowLine(header));
    std::string separator = "|";
    // Three header cells give "|---|---|---|".
    for (std::size_t i = 0; i < header.size(); ++i) separator += i > 0 ? "|---" : "---";
    separator += "|";
    lines.push_back(std::move(separator));
    for (const auto& row : rows) lines.push_back(rowLine(row));
    return lines;
}

void paragraph(std::vector<std::string>& lines, std::string text) {
    lines.push_back(std::move(text));
    lines.emplace_back();
}

void append(std::vector<std::string>& lines, std::vector<std::string> more) {
    lines.insert(lines.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

void table(std::vector<std::string>& lines, const std::vector<std::string>& header,
           const std::vector<std::vector<std::string>>& rows) {
    auto rendered = tableRows(header, rows);
    if (rendered.empty()) return;
    append(lines, std::move(rendered));
    lines.emplace_back();
}

void tableOrHeader(std::vector<std::string>& lines, const std::vector<std::string>& header,
                   const std::vector<std::vector<std::string>>& rows) {
    if (!rows.empty()) return table(lines, header, rows);
    // The renderer writes nothing without rows; one row of the header's cells is cut off again.
    auto rendered = tableRows(header, {header});
    // Drops the third line, the header's repeat, and leaves header and separator.
    rendered.pop_back();
    append(lines, std::move(rendered));
    lines.emplace_back();
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    return fmt::to_string(fmt::join(parts, separator));
}

} // namespace SessionReport
} // namespace veltrane
