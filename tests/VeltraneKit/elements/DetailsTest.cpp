/*
 * Checks how an ERP record and an HT protection record combine into one optional Protection with
 * its text, and how a supported rate is told apart from a selector. The first test fills a fresh
 * ElementDetails per case and compares protection() and protectionText() with the expected pair.
 * The second calls the static text functions of HTProtection directly, where the non-HT flag may
 * be absent. The third covers the unit conversion of SupportedRate and the boundary at which a
 * basic rate becomes a selector.
 */
#include "elements/Details.hpp"

#include <gtest/gtest.h>

using namespace veltrane;

TEST(ElementDetails, ProtectionAndItsText) {
    struct Case {
        const char* name;
        std::optional<ERPInformation> erp;
        std::optional<HTProtection> ht;
        std::optional<Protection> protection;
        std::optional<std::string> text;
    };
    // The two records are exact opposites. Since erpOff gives no protection although its first and
    // third flags are set, the middle flag alone decides the ERP part.
    const ERPInformation erpOn{false, true, false};
    const ERPInformation erpOff{true, false, true};
    // An HT record with mode 0 and no non-HT flag counts as absent: beside erpOn it gives
    // Protection{true, nullopt}, and alone it gives no Protection. Mode 0 with the flag set is
    // kept. In mode 1 the flag adds nothing, because the mode's own text already names the
    // overlapping BSS; in mode 3 both parts appear, joined by "; ".
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"no ERP element, HT mode 0 without non-HT", std::nullopt, HTProtection{0, false}, std::nullopt, std::nullopt},
        {"ERP without protection", erpOff, HTProtection{0, false}, std::nullopt, std::nullopt},
        {"mode 1 with non-HT present", std::nullopt, HTProtection{1, true}, Protection{false, HTProtection{1, true}},
         "non-member: a non-HT station in an overlapping BSS"},
        {"mode 2", erpOff, HTProtection{2, false}, Protection{false, HTProtection{2, false}},
         "20 MHz: a 20 MHz station in a 20/40 MHz BSS"},
        {"ERP, mode 3 and non-HT present", erpOn, HTProtection{3, true}, Protection{true, HTProtection{3, true}},
         "ERP, for an 802.11b station; non-HT mixed: a non-HT station associated; "
         "a non-HT station in an overlapping BSS"},
        {"ERP alone", erpOn, std::nullopt, Protection{true, std::nullopt}, "ERP, for an 802.11b station"},
        {"ERP with HT mode 0", erpOn, HTProtection{0, false}, Protection{true, std::nullopt},
         "ERP, for an 802.11b station"},
        {"mode 0 with non-HT present", std::nullopt, HTProtection{0, true}, Protection{false, HTProtection{0, true}},
         "a non-HT station in an overlapping BSS"},
        // A reserved mode has no text of its own; only the overlapping-BSS part can remain.
        {"mode 7 with non-HT present", std::nullopt, HTProtection{7, true}, Protection{false, HTProtection{7, true}},
         "a non-HT station in an overlapping BSS"},
        {"mode 7 alone", std::nullopt, HTProtection{7, false}, Protection{false, HTProtection{7, false}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ElementDetails details;
        details.erp = c.erp;
        details.htProtection = c.ht;
        EXPECT_EQ(details.protection(), c.protection);
        // An absent text and an empty one differ: without protection the text is nullopt, while
        // mode 7 alone is a Protection whose text is "".
        EXPECT_EQ(details.protectionText(), c.text);
    }
}

// A nullopt flag suppresses the HT part altogether, so mode 3 gives "" and only the ERP part can
// remain. A false flag still writes the mode's text.
TEST(HTProtection, TextWithoutFlagLeavesTheModeOut) {
    EXPECT_EQ(HTProtection::text(false, 3, std::nullopt), "");
    EXPECT_EQ(HTProtection::text(true, 2, std::nullopt), "ERP, for an 802.11b station");
    EXPECT_EQ(HTProtection::text(false, 2, true),
              "20 MHz: a 20 MHz station in a 20/40 MHz BSS; a non-HT station in an overlapping BSS");
    EXPECT_EQ(HTProtection::text(false, 1, false), "non-member: a non-HT station in an overlapping BSS");
    EXPECT_EQ(HTProtection::modeText(0), std::nullopt);
    EXPECT_EQ(HTProtection::modeText(4), std::nullopt);
}

TEST(SupportedRate, SelectorsAndMegabits) {
    // Rates count in units of 500 kb/s, so 11 units are 5.5 Mb/s. A selector needs both the basic
    // flag and a value of at least 121: {121, true} is one, {120, true} is the plain rate 60, and
    // {127, false} is not one. megabits() halves the units for selectors too.
    struct Case {
        SupportedRate rate;
        bool selector;
        double megabits;
    };
    const Case cases[] = {
        {{127, true}, true, 63.5},
        {{127, false}, false, 63.5},
        {{121, true}, true, 60.5},
        {{120, true}, false, 60},
        {{108, true}, false, 54},
        {{2, false}, false, 1},
        {{11, true}, false, 5.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate.units);
        EXPECT_EQ(c.rate.isSelector(), c.selector);
        EXPECT_DOUBLE_EQ(c.rate.megabits(), c.megabits);
    }
}
