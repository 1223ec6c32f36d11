#pragma once

// Every table of the report goes through one renderer, so that a cell can never break the table:
// a "|" in a cell is escaped and a line break inside a cell becomes "<br>".

#include <string>
#include <string_view>
#include <vector>

namespace veltrane {
namespace SessionReport {

// The header line, the separator line and one line per row; nothing at all when there are no rows.
// Rows are written with the cells they have, neither padded nor cut to the header's width.
std::vector<std::string> tableRows(const std::vector<std::string>& header,
                                   const std::vector<std::vector<std::string>>& rows);

// One cell as the table holds it: "|" as "\|", split at line breaks (LF, VT, FF, CR, CR LF, U+0085,
// U+2028, U+2029), empty pieces dropped, the rest joined with "<br>".
std::string tableCell(const std::string& text);

// The document's own forms, shared by its sections: a heading or paragraph is its line and one
// empty line; a table is its lines and one empty line, and nothing at all without rows.
void paragraph(std::vector<std::string>& lines, std::string text);
void append(std::vector<std::string>& lines, std::vector<std::string> more);
void table(std::vector<std::string>& lines, const std::vector<std::string>& header,
           const std::vector<std::vector<std::string>>& rows);
// A table that is written also without rows: then the header and its separator alone.
void tableOrHeader(std::vector<std::string>& lines, const std::vector<std::string>& header,
                   const std::vector<std::vector<std::string>>& rows);
std::string joined(const std::vector<std::string>& parts, std::string_view separator);

} // namespace SessionReport
} // namespace veltrane
