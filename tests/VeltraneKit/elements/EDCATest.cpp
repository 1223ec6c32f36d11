/*
 * Checks the text and the default test of EDCA records, and the table of defaults behind the
 * access categories. The first test runs literal records through text() and isDefault(), including
 * records with a timer and exponents outside four bits. The second pins the order and the main
 * values of the table.
 */
#include "elements/EDCA.hpp"

#include <gtest/gtest.h>

using namespace veltrane;

TEST(EDCAParameters, TextAndDefault) {
    struct Case {
        EDCAParameters record;
        const char* text;
        bool isDefault;
    };
    // An exponent n prints as 2^n - 1, so 4 and 10 give 15–1023. TXOP counts units of 32 µs: 47 is
    // 1504 µs, shown as 1.5 ms, and 0 is left out. Defaults are matched within the category and
    // accept either of two limits, so 94 is a default for VI but not for VO. The last field is a
    // timer in units of 8.192 ms: 255 gives 2089 ms. AIFSN 0 reads "no EDCA" only when that timer
    // is present.
    const Case cases[] = {
        {{"BE", 3, 4, 10, 0, std::nullopt}, "AIFSN 3, CW 15\u20131023", true},
        {{"BK", 7, 4, 10, 0, std::nullopt}, "AIFSN 7, CW 15\u20131023", true},
        {{"VI", 2, 3, 4, 94, std::nullopt}, "AIFSN 2, CW 7\u201315, TXOP 3 ms", true},
        {{"VI", 2, 3, 4, 188, std::nullopt}, "AIFSN 2, CW 7\u201315, TXOP 6 ms", true},
        {{"VO", 2, 2, 3, 47, std::nullopt}, "AIFSN 2, CW 3\u20137, TXOP 1.5 ms", true},
        {{"VO", 2, 2, 3, 102, std::nullopt}, "AIFSN 2, CW 3\u20137, TXOP 3.3 ms", true},
        {{"VO", 2, 2, 3, 94, std::nullopt}, "AIFSN 2, CW 3\u20137, TXOP 3 ms", false},
        {{"BE", 2, 4, 10, 0, std::nullopt}, "AIFSN 2, CW 15\u20131023", false},
        {{"BE", 3, 5, 10, 0, std::nullopt}, "AIFSN 3, CW 31\u20131023", false},
        {{"BE", 3, 4, 6, 0, std::nullopt}, "AIFSN 3, CW 15\u201363", false},
        {{"XX", 3, 4, 10, 0, std::nullopt}, "AIFSN 3, CW 15\u20131023", false},
        {{"BE", 0, 0, 0, 0, std::nullopt}, "AIFSN 0, CW 0\u20130", false},
        // MU EDCA records: never defaults, even with default values.
        {{"BE", 0, 15, 15, 0, 255}, "no EDCA, CW 32767\u201332767, for 2089 ms", false},
        {{"BE", 3, 4, 10, 0, 1}, "AIFSN 3, CW 15\u20131023, for 8.2 ms", false},
        {{"VI", 2, 3, 4, 94, 0}, "AIFSN 2, CW 7\u201315, TXOP 3 ms, for 0 ms", false},
        // Exponents are 4-bit fields; a value out of range is taken by its low bits.
        {{"BE", 3, 16, 79, 0, std::nullopt}, "AIFSN 3, CW 0\u201332767", false},
        {{"BE", 3, -1, 4, 0, std::nullopt}, "AIFSN 3, CW 32767\u201315", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.record.text(), c.text);
        EXPECT_EQ(c.record.isDefault(), c.isDefault);
    }
}

TEST(EDCAParameters, DefaultTableInCategoryOrder) {
    const auto& table = EDCAParameters::defaults();
    // The loop below indexes both containers with the same i, so a size mismatch has to stop the
    // test here.
    ASSERT_EQ(table.size(), accessCategoryNames.size());
    for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].category, accessCategoryNames[i]);
    // The positions follow BE, BK, VI, VO. The OFDM and DSSS limits are the pairs that isDefault()
    // accepts above, such as 94 or 188 for VI.
    EXPECT_EQ(table[2].txopOFDM, 94);
    EXPECT_EQ(table[2].txopDSSS, 188);
    EXPECT_EQ(table[3].txopOFDM, 47);
    EXPECT_EQ(table[3].txopDSSS, 102);
    EXPECT_EQ(table[1].aifsn, 7);
}
