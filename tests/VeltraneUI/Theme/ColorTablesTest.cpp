/*
 * Pins the colour tables and the rules that choose from them, without showing a widget. The table
 * tests list each colour's light and dark value and pass them to one shared helper, which resolves
 * the pair both ways. The rule tests then compare what the choosing functions return with the
 * named colours, so a changed value fails in a table and a changed choice fails in a rule.
 */
#include "Palette.hpp"
#include "Symbols.hpp"
#include "Theme.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

// One expected colour: the pair under test and its values as 0xRRGGBB. The name is only used in
// failure messages.
struct Row {
    std::string name;
    ColorPair pair;
    std::uint32_t light;
    std::uint32_t dark;
};

// Uses EXPECT so that one run reports every wrong colour. Failures all point to the lines in here,
// so the row's name and look are what identify the entry.
static void expectRows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        EXPECT_EQ(row.pair.resolved(false), row.light) << row.name << " light";
        EXPECT_EQ(row.pair.resolved(true), row.dark) << row.name << " dark";
    }
}

// The fixed colours carry the same value in both columns because they must not follow the look.
TEST(PaletteTable, EveryMemberInBothLooks) {
    expectRows({
        {"green", Palette::green, 0x1A6B32, 0x4CC26A},
        {"amber", Palette::amber, 0x8A5A00, 0xE0A43A},
        {"red", Palette::red, 0xB42318, 0xF07065},
        {"greenFill", Palette::greenFill, 0xE8F4EC, 0x13281B},
        {"amberFill", Palette::amberFill, 0xFFF5E3, 0x2E2611},
        {"redFill", Palette::redFill, 0xFCECE9, 0x331B17},
        {"blue", Palette::blue, 0x2A78D6, 0x3987E5},
        {"orange", Palette::orange, 0xEB6834, 0xD95926},
        {"cyan", Palette::cyan, 0x1190B0, 0x2BA9C9},
        {"magenta", Palette::magenta, 0xB44AB0, 0xD87AD2},
        {"violet", Palette::violet, 0x6250D6, 0x8072F0},
        {"cyanShade", Palette::cyanShade, 0x16648F, 0xA3DCEB},
        {"magentaShade", Palette::magentaShade, 0xE39BDB, 0x8E3289},
        {"violetShade", Palette::violetShade, 0x3A2A9E, 0xC4BCFF},
        {"fixedGreen", Palette::fixedGreen, 0x0CA30C, 0x0CA30C},
        {"fixedAmber", Palette::fixedAmber, 0xFAB219, 0xFAB219},
        {"fixedOrange", Palette::fixedOrange, 0xEC835A, 0xEC835A},
        {"fixedRed", Palette::fixedRed, 0xD03B3B, 0xD03B3B},
    });
    // Secondary is compared with the ink itself instead of with a pair of numbers.
    EXPECT_EQ(Palette::secondary, Ink::secondary());
}

// Tile repeats the values of surface, and well those of panel, so a change to one of such a pair
// has to be made here for that name alone.
TEST(ThemeTable, EveryColourInBothLooks) {
    expectRows({
        {"surface", Theme::surface, 0xFFFFFF, 0x0D1117},
        {"panel", Theme::panel, 0xF3F5F7, 0x121821},
        {"hairline", Theme::hairline, 0xE1E6EB, 0x252E39},
        {"border", Theme::border, 0xE3E8EE, 0x1D2530},
        {"outline", Theme::outline, 0xD3D9E0, 0x2E3846},
        {"wash", Theme::wash, 0xF8F9FB, 0x10151D},
        {"muted", Theme::muted, 0x74808D, 0x5D6A79},
        {"ink", Theme::ink, 0x0B1520, 0xE6EBF1},
        {"tile", Theme::tile, 0xFFFFFF, 0x0D1117},
        {"well", Theme::well, 0xF3F5F7, 0x121821},
    });
}

TEST(BannerTable, EverySetInBothLooks) {
    struct Set {
        std::string name;
        BannerColors colors;
        // Light and dark alternate, in the order fill, border, ink, title. For violet the fill is
        // 0xEEEBFB in light and 0x2B2647 in dark, at places 0 and 1, and the title is at 6 and 7.
        std::uint32_t values[8];
    };
    const std::vector<Set> sets{
        {"violet", BannerColors::violet, {0xEEEBFB, 0x2B2647, 0xDCD6F6, 0x3D3666, 0x4B3BB0, 0xB9AEF5, 0x241B5E, 0xF4F1FF}},
        {"blue", BannerColors::blue, {0xE6F0FB, 0x1C3350, 0xCCDDF3, 0x2A4A72, 0x1F5FAE, 0x9CC3F5, 0x0E2E57, 0xEEF5FF}},
        {"orange", BannerColors::orange, {0xFBEFE3, 0x3E2814, 0xF1D9BF, 0x5A3A1D, 0x9A4A10, 0xF2B27A, 0x4A2408, 0xFFF3E8}},
        {"teal", BannerColors::teal, {0xE3F3F1, 0x143B3A, 0xC5E5E1, 0x205653, 0x17695F, 0x8FD6CF, 0x0C3A34, 0xEAFBF9}},
        {"amber", BannerColors::amber, {0xFFF4E0, 0x3A2F14, 0xF1DDB4, 0x5C4720, 0x8A5A00, 0xF0CF6A, 0x4A3300, 0xFFF8E6}},
        {"grey", BannerColors::grey, {0xF0F2F5, 0x1A2029, 0xDFE3E8, 0x2A323D, 0x566271, 0xC3CBD6, 0x0B1520, 0xF2F5F9}},
        {"green", BannerColors::green, {0xE6F4EA, 0x17351F, 0xCDE8D5, 0x24502F, 0x1F7A35, 0x9BE3A6, 0x0F3A1A, 0xF0FBF2}},
    };
    for (const auto& set : sets) {
        const auto& v = set.values;
        // The set's name is joined to the part, so a failure reads like "violet.fill light".
        expectRows({{set.name + ".fill", set.colors.fill, v[0], v[1]},
                    {set.name + ".border", set.colors.border, v[2], v[3]},
                    {set.name + ".ink", set.colors.ink, v[4], v[5]},
                    {set.name + ".title", set.colors.title, v[6], v[7]}});
    }
}

// Neighbouring indexes of a band take turns between base colour and shade, and the shade is used
// only when index % 2 is exactly 1. So 3 gives the shade and 2 the base. Leaving out the index
// gives the base colour too.
TEST(PaletteRules, BandsAlternateByCppRemainder) {
    EXPECT_EQ(Palette::band(Band::ghz5, 0), Palette::magenta);
    EXPECT_EQ(Palette::band(Band::ghz5, 1), Palette::magentaShade);
    EXPECT_EQ(Palette::band(Band::ghz5, 2), Palette::magenta);
    EXPECT_EQ(Palette::band(Band::ghz5, 3), Palette::magentaShade);
    // C++ keeps the sign of the dividend, so a test for "not 0" instead of "equals 1" would
    // wrongly pick the shade here.
    EXPECT_EQ(Palette::band(Band::ghz5, -1), Palette::magenta) << "-1 % 2 is -1: the base colour";
    EXPECT_EQ(Palette::band(Band::ghz24, 1), Palette::cyanShade);
    EXPECT_EQ(Palette::band(Band::ghz6, 1), Palette::violetShade);
    EXPECT_EQ(Palette::band(Band::ghz24), Palette::cyan);
    EXPECT_EQ(Palette::band(Band::ghz6), Palette::violet);
    // Without a band the index plays no part: 7 is odd, yet the result stays gray.
    for (const int index : {-1, 0, 1, 2, 7}) EXPECT_EQ(Palette::band(std::nullopt, index), Palette::gray) << index;
    EXPECT_EQ(Palette::band(std::nullopt), Palette::gray);
    EXPECT_EQ(Palette::direction(true), Palette::orange);
    EXPECT_EQ(Palette::direction(false), Palette::blue);
}

TEST(PaletteRules, SeverityAndLevelFill) {
    using S = TimelineEntry::Severity;
    EXPECT_EQ(Palette::severity(S::success), Ink(Palette::fixedGreen));
    EXPECT_EQ(Palette::severity(S::normal), Ink::secondary());
    EXPECT_EQ(Palette::severity(S::notice), Ink(Palette::fixedAmber));
    EXPECT_EQ(Palette::severity(S::failure), Ink(Palette::fixedRed));
    EXPECT_EQ(Palette::levelFill(0), Palette::greenFill);
    EXPECT_EQ(Palette::levelFill(1), Palette::amberFill);
    EXPECT_EQ(Palette::levelFill(2), Palette::redFill);
    // Only 0 and 1 have fills of their own. Other levels, above the range or below it, fall to
    // red, so an unexpected level shows as the worst one.
    EXPECT_EQ(Palette::levelFill(7), Palette::redFill);
    EXPECT_EQ(Palette::levelFill(-1), Palette::redFill);
}

// Ties each outcome to its banner set and symbol. The green set appears in the table above but
// belongs to none of these outcomes.
TEST(OutcomeRules, BannerSetAndSymbolOfEachOutcome) {
    struct Case {
        Outcome outcome;
        BannerColors colors;
        std::string_view symbol;
    };
    for (const auto& c : {Case{Outcome::apSide, BannerColors::blue, "wifi.router"},
                          Case{Outcome::clientSide, BannerColors::violet, "laptopcomputer"},
                          Case{Outcome::rfEnvironment, BannerColors::orange, "dot.radiowaves.left.and.right"},
                          Case{Outcome::upstream, BannerColors::teal, "network"},
                          Case{Outcome::measurementLimit, BannerColors::amber, "exclamationmark.triangle"},
                          Case{Outcome::undecided, BannerColors::grey, "questionmark.circle"}}) {
        EXPECT_EQ(BannerColors::forOutcome(c.outcome), c.colors) << c.symbol;
        EXPECT_EQ(outcomeSymbol(c.outcome), c.symbol);
        // Drawing an unknown symbol leaves the place blank without an error, so a misspelt name
        // would go unnoticed without this check.
        EXPECT_TRUE(hasSymbol(outcomeSymbol(c.outcome))) << c.symbol;
    }
}

TEST(ThemeRules, QualityColourAndIconTileArithmetic) {
    EXPECT_EQ(qualityColor(Quality::good), Palette::green);
    EXPECT_EQ(qualityColor(Quality::fair), Palette::amber);
    EXPECT_EQ(qualityColor(Quality::poor), Palette::red);
    // The symbol takes 0.42 of the tile's side, 28 × 0.42 = 11.76, and the corner radius a
    // quarter, 28 / 4 = 7. The comparison allows for floating-point rounding.
    EXPECT_DOUBLE_EQ(iconSymbolSize(28), 11.76);
    EXPECT_DOUBLE_EQ(iconCornerRadius(28), 7);
}

} // namespace
} // namespace veltrane
