#include "capturefiles/report/ReportTables.hpp"

#include <gtest/gtest.h>

using veltrane::SessionReport::tableCell;
using veltrane::SessionReport::tableRows;

TEST(ReportTablesTest, CellsKeepTheTableWhole) {
    struct Case { const char* text; const char* cell; };
    const Case cases[] = {
        {"plain", "plain"},
        {"a|b", "a\\|b"},
        {"one\n\ntwo", "one<br>two"},       // the empty line between is dropped
        {"a | b\r\n\r\nc", "a \\| b<br>c"}, // CR LF is one break
        {"\na\vb\fc\rd\n", "a<br>b<br>c<br>d"},
        {"a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d", "a<br>b<br>c<br>d"},
        {"\n\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(tableCell(c.text), c.cell) << c.text;
}

TEST(ReportTablesTest, HeaderSeparatorAndRows) {
    EXPECT_EQ(tableRows({"Field", "Frames with it"}, {{"Signal", "3 of 4"}, {"x|y\n\nz", ""}, {"short"}}),
              (std::vector<std::string>{
                  "| Field | Frames with it |",
                  "|---|---|",
                  "| Signal | 3 of 4 |",
                  "| x\\|y<br>z |  |",
                  "| short |", // rows are not padded to the header
              }));
    EXPECT_TRUE(tableRows({"Time", "RSSI"}, {}).empty());
}
