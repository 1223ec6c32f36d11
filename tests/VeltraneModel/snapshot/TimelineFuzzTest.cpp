// Mist client events of every odd shape through the words and the timeline: types that are empty,
// all separators, the prefix over and over, very long or not ASCII, and codes of any value. The
// texts must come out whole: valid UTF-8, nothing cut inside a character.

#include "snapshot/MistEventKind.hpp"
#include "snapshot/TimelineEntry.hpp"

#include "TimelineRows.hpp"
#include "VeltraneKit/hints/facts/SessionFeed.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// Whether the bytes are well-formed UTF-8: no stray continuation, no overlong form, no surrogate,
// nothing above U+10FFFF, no sequence cut short.
bool validUTF8(std::string_view text) {
    // Each pass consumes one whole character, so i is at a leading byte whenever the text so far
    // is well formed.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t scalar = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The leading byte gives the length and the top bits of the scalar. For é, bytes C3 A9, C3
        // gives length 2 and scalar 3, and A9 then makes it 3 << 6 | 0x29 = 0xE9.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            scalar = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            scalar = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            scalar = c & 0x07;
        } else {
            // Reached by a continuation byte with no leading byte before it, and by F8 and above.
            return false;
        }
        // Has to come before the loop, which reads up to text[i + length - 1].
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            scalar = scalar << 6 | (next & 0x3F);
        }
        // Indexed by length, the smallest scalar that needs that many bytes; entries 0 and 1 only
        // fill the places. C0 80 decodes to 0, below 0x80, and is refused as overlong.
        const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (scalar < least[length] || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::string oddType(std::mt19937_64& random) {
    // Every piece is whole UTF-8 and is only ever appended whole, so a broken character in a
    // result can't come from the input.
    static const std::vector<std::string> pieces = {"MARVIS_EVENT_", "_", "CLIENT", "DEAUTH", "FAIL", "ÄÖÜ", "é",
                                                    "日本", "🙂", "a", "Z", "-", " ", "AUTH_", "DHCP"};
    switch (random() % 6) {
    case 0: return "";
    case 1: return "_";
    case 2: {
        std::string repeated;
        // The count is drawn once, 0 to 49. The test looks at k before decrementing it, so the
        // unsigned k ends the loop at 0 even though it wraps afterwards.
        for (std::uint64_t k = random() % 50; k-- > 0;) repeated += "MARVIS_EVENT_";
        return repeated;
    }
    case 3: {
        // Ends at 10,000 bytes or slightly more, at most 10,012, since the longest piece has 13.
        std::string long_;
        while (long_.size() < 10'000) long_ += pieces[random() % pieces.size()];
        return long_;
    }
    // Takes two of the six draws, 4 and 5; with no pieces drawn the type is empty here too.
    default: {
        std::string mixed;
        for (std::uint64_t k = random() % 12; k-- > 0;) mixed += pieces[random() % pieces.size()];
        return mixed;
    }
    }
}

std::optional<std::int64_t> oddCode(std::mt19937_64& random) {
    static const std::int64_t codes[] = {0, 1, 3, 8, 23, 34, 514, -1, 65535, std::numeric_limits<std::int64_t>::max(),
                                         std::numeric_limits<std::int64_t>::min()};
    if (random() % 3 == 0) return std::nullopt;
    return codes[random() % std::size(codes)];
}

// Fields are left out at random so that absent values get mixed with odd ones. The draws share one
// generator, so adding, removing or reordering one changes every event after it.
MistClientEvent oddEvent(std::mt19937_64& random, double time) {
    MistClientEvent event;
    if (random() % 8) event.type = oddType(random);
    event.reasonCode = oddCode(random);
    event.statusCode = oddCode(random);
    event.authorizationReasonCode = oddCode(random);
    if (random() % 2) event.textCodes = {514, oddCode(random).value_or(7)};
    if (random() % 4) event.timestamp = time;
    if (random() % 2) event.sinceAssociation = static_cast<double>(random() % 200'000) / 1000;
    static const std::vector<std::string> bands = {"24", "2.4", "5", "6", "", "ÜBER", "60"};
    if (random() % 2) event.band = bands[random() % bands.size()];
    if (random() % 2) event.channel = oddCode(random);
    if (random() % 3 == 0) event.ssid = oddType(random);
    if (random() % 2) event.bssid = testing::storyAP1;
    return event;
}

TEST(TimelineFuzzTest, OddMistEventsGiveWholeTexts) {
    // The fixed seed gives the same events on each run, so a failure can be repeated.
    std::mt19937_64 random(62);
    testing::SessionFeed s;
    s.beacons(0, 4, -50, -60);
    s.join(1.0, testing::storyAP1);
    // An encrypted disconnect shows no reason of its own and can take one from a Mist event, so
    // the odd codes can reach its row as well.
    s.disconnect(3.0, false, std::nullopt, false, true);

    for (int round = 0; round < 40; ++round) {
        testing::TimelineInputs inputs;
        // Times run from 2.0 to 3.47 s, on both sides of the disconnect and of the session end,
        // both at 3.0; k = 33 gives 2.99 and k = 34 gives 3.02.
        for (int k = 0; k < 50; ++k) inputs.mist.push_back(oddEvent(random, 2.0 + 0.03 * k));
        for (const auto& event : inputs.mist) {
            EXPECT_TRUE(validUTF8(MistEventKind::title(event)));
            EXPECT_TRUE(validUTF8(MistEventKind::detail(event).value_or("")));
            // These two results have no expected value; the calls only have to get through every
            // odd type and code.
            static_cast<void>(MistEventKind::severity(event));
            static_cast<void>(MistEventKind::isConnectStep(event));
        }
        // Even rounds build a running session and odd ones a finished session, where the end can
        // decide which Mist events get a row.
        inputs.running = round % 2 == 0;
        inputs.end = 3.0;
        const auto entries = inputs.build(s.analyzer);
        // The join's frames give rows whatever the Mist events are.
        ASSERT_FALSE(entries.empty());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& entry = entries[i];
            EXPECT_EQ(entry.id, static_cast<std::int64_t>(i));
            // Stops at the first broken text. The message is cut at 300 bytes because a type alone
            // can exceed 10,000.
            ASSERT_TRUE(validUTF8(entry.title) && validUTF8(entry.detail) && validUTF8(entry.raw))
                << testing::rowText(entry).substr(0, 300);
        }
    }
}

} // namespace
} // namespace veltrane
