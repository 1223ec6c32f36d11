/*
 * Checks how decoded tagged elements become an Elements value: which identities are recorded, how
 * an element's number selects the fields that are read, and when the details box exists. Real
 * frames come in through fixtureBodies and small JSON trees through elementsOf, and both end in
 * the same Elements type. The list of ids is checked first, then the fields, then the optional box
 * behind details().
 */
#include "elements/readers/ElementReader.hpp"

#include "ReaderFixtures.hpp"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::testing;

// Base and extension numbers are separate spaces: base(59) and ext(59), both expected below, are
// different elements.
static ElementID base(std::int64_t id) { return ElementID::base(id); }
static ElementID ext(std::int64_t id) { return ElementID::extension(id); }

// Base elements first, then extension elements, each group in frame order, repeats kept; IDs no
// reader knows (EDCA Parameter Set 12, Power Constraint 32) are recorded too.
TEST(ElementReader, RecordsTheIdentityOfEveryElementOfRealFrames) {
    const std::vector<std::pair<const char*, std::vector<ElementID>>> cases{
        {"basic", {base(0), base(1), base(3), base(5), base(7), base(11), base(42), base(50), base(32), base(59),
                   base(70), base(127), base(12), base(221), base(221), base(221)}},
        {"he-eht", {base(0), ext(35), ext(36), ext(59), ext(108), ext(106), ext(38)}},
    };
    for (const auto& [fixture, ids] : cases) {
        SCOPED_TRACE(fixture);
        EXPECT_EQ(fixtureBodies(fixture).at(0).elements.ids, ids);
    }
}

TEST(ElementReader, TellsElementsByTheirNumbers) {
    struct Case {
        const char* name;
        const char* tagged;
        std::vector<ElementID> ids;
    };
    // Element numbers are strings, decimal or with a 0x prefix, so "0x23" is 35. An unreadable
    // extension number still leaves a plain 255 in the list, while an entry without a readable
    // number, the bare JSON number 0 included, adds nothing and does not stop the reading.
    const std::vector<Case> cases{
        {"base first", R"({"wlan.tag": [{"wlan.tag.number": "0", "wlan.ssid": "41"},
                                        {"wlan.tag.number": "1", "wlan.supported_rates": "0x82"}],
                           "wlan.ext_tag": [{"wlan.ext_tag.number": "35"}, {"wlan.ext_tag.number": "108"}]})",
         {base(0), base(1), ext(35), ext(108)}},
        {"hexadecimal extension number", R"({"wlan.ext_tag": {"wlan.ext_tag.number": "0x23"}})", {ext(35)}},
        {"extension number no integer", R"({"wlan.tag": {"wlan.tag.number": "255", "wlan.ext_tag.number": "he"}})",
         {ElementID{255, std::nullopt}}},
        {"no number at all", R"({"wlan.tag": [{"wlan.tag.length": "3", "wlan.ssid": "41:42:43"},
                                              {"wlan.tag.number": "x"}, "garbage", null,
                                              {"wlan.tag.number": 0}]})", {}},
        {"repeated element", R"({"wlan.tag": [{"wlan.tag.number": "0", "wlan.ssid": "41"},
                                              {"wlan.tag.number": "0", "wlan.ssid": "42"}]})", {base(0), base(0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elementsOf(c.tagged).ids, c.ids);
    }
}

TEST(ElementReader, ReadsEachElementIntoItsOwnFields) {
    // Two SSIDs: the later one holds.
    const auto twice = elementsOf(R"({"wlan.tag": [{"wlan.tag.number": "0", "wlan.ssid": "41"},
                                                   {"wlan.tag.number": "0", "wlan.ssid": "42"}]})");
    // The SSID arrives as hexadecimal octets, so "42" is the single octet 0x42, not two
    // characters.
    EXPECT_EQ(twice.ssid, SSID{{0x42}});

    // An element no reader knows changes nothing but `ids`; so does a 255 without extension.
    for (const char* tagged : {R"({"wlan.tag": {"wlan.tag.number": "12", "wlan.ssid": "41"}})",
                               R"({"wlan.tag": {"wlan.tag.number": "32", "wlan.powercon.local": "3"}})",
                               R"({"wlan.tag": {"wlan.tag.number": "255", "wlan.ssid": "41"}})"}) {
        SCOPED_TRACE(tagged);
        auto elements = elementsOf(tagged);
        // With the ids emptied, one comparison against a default Elements covers the remaining
        // fields. The wlan.ssid inside 12 and 255 must not be picked up: the element's number
        // decides what is read, not the field names found in it.
        elements.ids.clear();
        EXPECT_EQ(elements, Elements{});
    }
}

TEST(ElementReader, LeavesNoDetailsBoxForEmptyDetails) {
    const auto noPeriod = elementsOf(R"({"wlan.tag": {"wlan.tag.number": "5", "wlan.tim.dtim_count": "0"}})");
    EXPECT_EQ(noPeriod.detailsBox, nullptr);

    // A later TIM without a readable period clears the period of an earlier one, and the box.
    const auto cleared = elementsOf(R"({"wlan.tag": [{"wlan.tag.number": "5", "wlan.tim.dtim_period": "3"},
                                                     {"wlan.tag.number": "5", "wlan.tim.dtim_period": "x"}]})");
    // details() has to work without a box: the next check shows there is none, yet the period
    // simply reads as absent.
    EXPECT_EQ(cleared.details().dtimPeriod, std::nullopt);
    EXPECT_EQ(cleared.detailsBox, nullptr);

    const auto kept = elementsOf(R"({"wlan.tag": [{"wlan.tag.number": "5", "wlan.tim.dtim_period": "3"}]})");
    ASSERT_NE(kept.detailsBox, nullptr);
    EXPECT_EQ(kept.details().dtimPeriod, 3);

    // A frame whose only element has no details.
    EXPECT_EQ(fixtureBodies("security").at(2).elements.detailsBox, nullptr);
}
