// Seeded random tables, mappings, reports and targets: whatever the session heard, the planner
// neither throws nor breaks the rules every lock keeps.

#include "live/plan/locks/LockPlanner.hpp"

#include "analysis/BSSTable.hpp"
#include "analysis/EngineConfiguration.hpp"
#include "elements/Neighbours.hpp"
#include "events/ClientProfile.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

// One seeded generator drives a whole case, so the order of calls is part of the test: an added or
// moved draw changes what later draws give for the same seed.
class Random {
public:
    explicit Random(unsigned seed) : generator_(seed) {}

    // Both ends are included, and low must not exceed high, because std::uniform_int_distribution
    // has no defined result otherwise.
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(generator_); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    template <class T>
    const T& pick(const std::vector<T>& values) {
        // The vector must not be empty, as size 0 would ask for between(0, -1). The result refers
        // into the vector, so a value picked from a temporary has to be copied within the same
        // statement.
        return values[static_cast<std::size_t>(between(0, static_cast<int>(values.size()) - 1))];
    }

    // Few distinct addresses, many of which share a radio, so that lookups and comparisons hit.
    MACAddress address() {
        // The first two bases differ in the first octet alone, 02 against 06. Adding 0 to 40 moves
        // the last octet from 0x10 up to 0x38 without a carry, so 123 addresses are possible.
        static const std::vector<std::uint64_t> bases{0x0211'1111'0010, 0x0611'1111'0010, 0x0222'2222'0010};
        return MACAddress(pick(bases) + static_cast<std::uint64_t>(between(0, 40)));
    }
    std::optional<int> optionalInt(const std::vector<int>& values) {
        if (chance(30)) return std::nullopt;
        return pick(values);
    }
    ChannelInfo channel() {
        const Band band = pick(std::vector<Band>{Band::ghz24, Band::ghz5, Band::ghz6});
        // Band and width are drawn apart, so impossible pairs such as 320 MHz on 2.4 GHz occur, as
        // do 6 GHz numbers off the channel grid.
        const int primary = band == Band::ghz24 ? between(1, 14) : band == Band::ghz5 ? pick(std::vector<int>{36, 40, 44, 100, 149, 165}) : between(1, 233);
        const int width = pick(std::vector<int>{20, 40, 80, 160, 320});
        ChannelInfo info = ChannelInfo::make(band, primary, width, optionalInt({2412, 5210, 5250, 6105, 6185, 7000}));
        if (chance(15)) info.center2MHz = pick(std::vector<int>{5530, 5775, 6265});
        return info;
    }

private:
    std::mt19937 generator_;
};

SSID ssid(Random& random) {
    static const std::vector<std::string> names{"Campus", "Guests", "", std::string(2, '\0')};
    const auto& name = random.pick(names);
    return SSID{std::vector<std::uint8_t>(name.begin(), name.end())};
}

BSSTable table(Random& random, MACAddress serving) {
    BSSTable table;
    const int count = random.between(0, 25);
    for (int i = 0; i <= count; ++i) {
        // The loop includes count itself, so the table gets at least one entry. The serving BSS is
        // usually put in first, but a later draw of the same address replaces it, and some tables
        // lack it altogether.
        const MACAddress bssid = i == 0 && random.chance(80) ? serving : random.address();
        BSSEntry entry(bssid, 0);
        if (random.chance(85)) entry.ssid = ssid(random);
        if (random.chance(85)) entry.channel = random.channel();
        entry.sources = {random.chance(80) ? BSSEntry::Source::beacon : BSSEntry::Source::reducedNeighborReport};
        for (int s = random.between(0, 3); s > 0; --s) entry.signal.record(random.between(-95, -20));
        // These are the addresses of the two MLDs made below, but membership is drawn
        // independently: an entry can name an MLD that the table lacks or whose links omit it.
        if (random.chance(30)) entry.mld = MACAddress(0x0211'1111'00ff + static_cast<std::uint64_t>(random.between(0, 1)));
        if (random.chance(40)) entry.linkID = random.between(0, 3);
        if (random.chance(30)) entry.duplicateBeacon = random.chance(50);
        table.entries.insert_or_assign(bssid, entry);
    }
    for (std::uint64_t m = 0; m < 2; ++m) {
        APMLD mld{MACAddress(0x0211'1111'00ff + m), {}};
        for (int link = random.between(0, 3); link > 0; --link) mld.links[random.between(0, 3)] = random.address();
        if (random.chance(70)) table.mlds[mld.address] = mld;
    }
    return table;
}

std::optional<MLOMapping> mapping(Random& random, MACAddress serving) {
    if (random.chance(30)) return std::nullopt;
    MLOMapping mlo{MACAddress(0x02cc'0000'00ff), std::nullopt, {}};
    for (int link = random.between(0, 4); link > 0; --link) {
        std::optional<MACAddress> ap;
        if (random.chance(80)) ap = random.chance(20) ? serving : random.address();
        std::optional<std::int64_t> status;
        // Two of the four values are 0, so about half of the links that have a status are accepted
        // ones.
        if (random.chance(60)) status = random.pick(std::vector<std::int64_t>{0, 0, 17, 1});
        mlo.links.push_back({random.optionalInt({0, 1, 2, 15}), std::nullopt, ap, status, random.chance(30)});
    }
    return mlo;
}

std::vector<NeighborReport> reports(Random& random) {
    std::vector<NeighborReport> out;
    for (int n = random.between(0, 5); n > 0; --n) {
        std::optional<std::int64_t> preference;
        if (random.chance(60)) preference = random.between(0, 255);
        // Classes -1 and 4096 and channels below 0 or above 255 do not fit a one-octet field; the
        // planner must take them without throwing.
        out.push_back({random.address(), 0,
                       random.pick(std::vector<std::int64_t>{81, 83, 84, 115, 116, 128, 129, 131, 134, 137, 100, -1, 4096}),
                       random.between(-5, 300), preference});
    }
    return out;
}

// A 320 MHz lock on 2.4 GHz reaches both limits at once: its monitor width is cut to 160 and it
// carries two warnings.
void expectSound(const LockProposal::Lock& lock, Radio radio) {
    EXPECT_EQ(lock.radio(), radio);
    EXPECT_LE(lock.monitorWidth(), 160);
    EXPECT_LE(lock.warnings().size(), 2u);
}

TEST(LockPlannerFuzz, ProposalsKeepTheRules) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        Random random(seed);
        const MACAddress serving = random.address();
        const BSSTable bsss = table(random, serving);
        const auto mlo = mapping(random, serving);
        const auto named = reports(random);
        ClientBands bands;
        for (const Band band : allBands) {
            if (random.chance(40)) bands.used.insert(band);
            if (random.chance(50)) bands.capable.insert(band);
        }
        std::vector<MACAddress> apRadios;
        for (int n = random.between(0, 2); n > 0; --n) apRadios.push_back(random.address());
        EngineConfiguration configuration;
        if (random.chance(30)) configuration.rssiOffset["5"] = random.between(-10, 10);

        // Declared ahead because ASSERT_NO_THROW runs its statement in a block of its own, where a
        // variable declared inside would be lost.
        LockProposal proposal;
        ASSERT_NO_THROW(proposal = LockPlanner::propose(serving, bsss, mlo, named, bands, apRadios, configuration));
        const auto servingEntry = bsss.entry(serving);
        // The equality works both ways: a serving BSS with a known channel must give a capA lock,
        // and without one there must be none. The checks further down rely on it when they read
        // servingEntry->channel.
        ASSERT_EQ(proposal.capA.has_value(), servingEntry && servingEntry->channel);
        if (!proposal.capA) {
            EXPECT_FALSE(proposal.capB);
            continue;
        }
        expectSound(*proposal.capA, Radio::capA);
        EXPECT_EQ(proposal.capA->bssid(), serving);
        if (proposal.capB) {
            expectSound(*proposal.capB, Radio::capB);
            // Frequencies are compared because channel numbers repeat between bands: 1 is 2412 MHz
            // on 2.4 GHz but 5955 MHz on 6 GHz.
            EXPECT_NE(proposal.capB->channel().primaryMHz, servingEntry->channel->primaryMHz);
            EXPECT_NE(proposal.capB->bssid(), serving);
        }
        EXPECT_LE(proposal.tunes().size(), 2u);
    }
}

TEST(LockPlannerFuzz, TargetLocksKeepTheRules) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        Random random(seed);
        const MACAddress serving = random.address();
        const BSSTable bsss = table(random, serving);
        RoamTarget target;
        // Mostly where the table's BSSs are, so that picks happen; sometimes anywhere.
        if (random.chance(70) && !bsss.entries.empty()) {
            const auto& any = std::next(bsss.entries.begin(), random.between(0, static_cast<int>(bsss.entries.size()) - 1))->second;
            target.channel.primaryMHz = any.channel ? any.channel->primaryMHz : 5180;
        } else {
            // The range reaches past both ends of the supported bands and into the gaps between
            // them, which leads to the case without a lock.
            target.channel.primaryMHz = random.between(2300, 7300);
        }
        target.channel.widthMHz = random.optionalInt({-20, 0, 20, 40, 80, 160, 320, 1000});
        target.channel.center1MHz = random.optionalInt({5190, 6185, 2442});
        if (random.chance(40)) target.name = "Lab";
        for (int n = random.between(0, 2); n > 0; --n) target.radios.push_back(random.address());

        std::optional<LockProposal::Lock> lock;
        ASSERT_NO_THROW(lock = LockPlanner::targetLock(target, serving, bsss.entries));
        if (!lock) {
            // A missing lock is accepted only when the target's frequency cannot be turned into a
            // channel; having no matching BSS is no excuse.
            EXPECT_FALSE(channelInfo(target.channel));
            continue;
        }
        expectSound(*lock, Radio::capB);
        // A lock on the channel alone passes too, since an empty optional differs from any
        // address.
        EXPECT_NE(lock->bssid(), serving);
        EXPECT_EQ(lock->reason(), LockProposal::Reason(LockProposal::Reason::Chosen{target.name}));
        if (lock->bssid()) {
            // The lock takes the channel of the BSS, not the one of the target. A BSSID from
            // outside the table would make at() throw and so fail the test.
            EXPECT_EQ(lock->channel(), bsss.entries.at(*lock->bssid()).channel);
        }
    }
}

} // namespace
} // namespace veltrane
