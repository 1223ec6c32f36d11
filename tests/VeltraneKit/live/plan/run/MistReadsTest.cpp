// The Mist task's own reads keep a bounded memory of the APs a client was on and search a bounded
// number of them a round, however many Mist names.

#include "live/plan/run/MistReads.hpp"

#include "mist/ReplayMistClient.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>
#include <string>

using namespace veltrane;

namespace {

MACAddress apNumber(int k) { return *MACAddress::parse(fmt::format("5c:5b:35:{:02x}:{:02x}:{:02x}", k >> 16, (k >> 8) & 0xff, k & 0xff)); }

// The APs whose events were searched, read from the requests' "mac" items.
std::set<std::string> searchedAPs(const ReplayMistClient& client) {
    std::set<std::string> macs;
    for (const auto& request : client.requests())
        for (const auto& item : request.query)
            if (item.name == "mac" && item.value) macs.insert(*item.value);
    return macs;
}

} // namespace

// A session that has seen 10,000 APs: one a second, or all within the overlap. Its memory of them
// stays at the bound, and one round searches at most the round's cap, those named last.
TEST(MistReadsTest, TenThousandAPsAreRememberedAndSearchedWithinTheirBounds) {
    struct Case {
        const char* name;
        double apart; // seconds between two APs named
    };
    for (const auto c : {Case{"one a second", 1}, Case{"all at once", 0}}) {
        SCOPED_TRACE(c.name);
        const ReplayMistClient client("org", {});
        MistReads reads(client, "site", {});
        constexpr int count = 10'000;
        const double t0 = 1'700'000'000;
        for (int k = 0; k < count; ++k) {
            EXPECT_TRUE(reads.noteAP(apNumber(k), t0 + c.apart * k)) << "each AP is new";
            ASSERT_LE(reads.remembered(), MistReads::apsKept);
        }
        const double now = t0 + c.apart * (count - 1);
        EXPECT_FALSE(reads.noteAP(apNumber(count - 1), now)) << "the last AP is followed still";
        // Every search fails (nothing recorded) and gives no events; what counts is who was asked.
        EXPECT_TRUE(reads.readAPEvents(now, t0).empty());
        const auto searched = searchedAPs(client);
        EXPECT_EQ(client.requests().size(), MistReads::searchedPerRound);
        ASSERT_EQ(searched.size(), MistReads::searchedPerRound);
        if (c.apart > 0) {
            // The APs named last, where the client is and has just been.
            for (int k = count - static_cast<int>(MistReads::searchedPerRound); k < count; ++k)
                EXPECT_TRUE(searched.contains(apNumber(k).mistText())) << apNumber(k).mistText();
        }
    }
}
