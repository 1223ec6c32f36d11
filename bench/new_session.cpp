// The start button's condition of a new-session form whose roam target is one access point of a
// large site: the form is read again on every change of any field, so it must stay cheap and grow
// no faster than the site.

#include "NewSessionModel.hpp"
#include "SettingsBackend.hpp"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

namespace {

using namespace veltrane;

MACAddress apMAC(std::int64_t i) { return MACAddress(0x0200'0000'0000ull + static_cast<std::uint64_t>(i) * 16); }
MACAddress radioMAC(std::int64_t i, int band) { return MACAddress(apMAC(i).rawValue() + 1 + static_cast<std::uint64_t>(band)); }

// `count` APs with a radio on each band, each as Mist sends it (its answer kept as raw), and as
// many neighbours heard by the client's AP on the client's band, under their radios' MACs.
struct Site {
    std::vector<MistDeviceStats> aps;
    std::map<std::string, MistRRMNeighbors> neighbors;

    Site(std::int64_t count, std::int64_t heardCount) {
        const char* bands[] = {"24", "5", "6"};
        const std::int64_t channels[] = {6, 36, 37};
        for (std::int64_t i = 0; i < count; ++i) {
            nlohmann::json raw;
            raw["mac"] = apMAC(i).description();
            raw["name"] = "AP " + std::to_string(count - i);
            raw["model"] = "AP45";
            for (int b = 0; b < 3; ++b) {
                raw["radio_stat"][std::string("band_") + bands[b]] = {
                    {"channel", channels[b]}, {"bandwidth", 80}, {"mac", radioMAC(i, b).description()},
                    {"power", 17}, {"noise_floor", -92}, {"num_clients", 3}, {"util_all", 20}};
            }
            aps.emplace_back(*MistJSON::decode(raw.dump()));
        }
        MistRRMNeighbors reading;
        reading.band = "5";
        auto& heard = reading.neighbors[apMAC(0)];
        for (std::int64_t i = 1; i <= heardCount; ++i)
            heard.push_back({radioMAC(i % count, 1), -40 - static_cast<std::int64_t>(i % 50)});
        neighbors["5"] = std::move(reading);
    }
};

class NoMist final : public MistClient {
public:
    const std::string& orgID() const override { return org_; }
    std::shared_ptr<MistRateBudget> budget() const override { return nullptr; }
    MistJSON get(const MistRequest&, std::stop_token) const override { return {}; }

private:
    std::string org_ = "org";
};

void canStartWithAnAPRoamTarget(benchmark::State& state) {
    const Site site(state.range(0), state.range(1));
    AppSettings settings(std::make_shared<MemorySettingsBackend>(), ArgumentDomain());
    auto model = NewSessionModel::make(settings, {}, std::make_shared<ManualClock>(0), std::make_shared<HeldStorePort>());
    model->setUseMist(true);
    model->setMist(std::make_shared<NoMist>());
    model->setSite(MistSite{"s", "Site"});
    MistClientSummary client(MACAddress(0x0600'0000'0001ull));
    model->setSelected(client);
    MistClientStats stats;
    stats.mac = client.mac;
    stats.apMAC = apMAC(0);
    stats.band = "5";
    stats.channel = 36;
    model->setSelectedStats(stats);
    model->setStatsWaitOver(client.mac);
    model->setAPs(site.aps);
    model->setNeighbors(site.neighbors);
    model->chooseRoam(newsession::RoamChoiceAP{apMAC(state.range(0) / 2)});
    auto line = model->sensorLine();
    line.ok = true;
    model->setSensorLine(line);
    if (!model->canStart()) {
        state.SkipWithError("the form cannot start");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(model->canStart());
}
BENCHMARK(canStartWithAnAPRoamTarget)
    ->Args({1'000, 1'000})
    ->Args({10'000, 1'000})
    ->Args({10'000, 10'000})
    ->Unit(benchmark::kMicrosecond);

// What a search does on the main thread once Mist has answered: the site's connected clients matched
// against the text, then merged with the two queries' answers of 20 into one list, newest first.
void searchOnTheMainThread(benchmark::State& state) {
    const auto summary = [](std::int64_t i, const std::string& host) {
        nlohmann::json raw;
        raw["mac"] = MACAddress(0x0600'0000'0000ull + static_cast<std::uint64_t>(i)).description();
        raw["hostname"] = host + std::to_string(i);
        raw["username"] = "user" + std::to_string(i % 97);
        raw["timestamp"] = 1'700'000'000 + i % 5000;
        return MistClientSummary(*MistJSON::decode(raw.dump()));
    };
    std::vector<MistClientSummary> connected;
    for (std::int64_t i = 0; i < state.range(0); ++i) connected.push_back(summary(i, i % 10 == 0 ? "laptop-" : "phone-"));
    std::vector<MistClientSummary> byHost, byUser;
    for (std::int64_t i = 0; i < 20; ++i) {
        byHost.push_back(summary(i * 10, "laptop-"));
        byUser.push_back(summary(i * 7 + 3, "laptop-"));
    }
    for (auto _ : state) {
        // The form answers from its cache of the connected list with a copy.
        auto clients = connected;
        std::vector<MistClientSummary> matching;
        for (auto& client : clients)
            if (MistClientSummary::matches(client, "laptop")) matching.push_back(std::move(client));
        auto merged = MistClientSummary::merged({byHost, byUser, matching});
        if (merged.size() > 50) merged.resize(50);
        benchmark::DoNotOptimize(merged);
    }
}
BENCHMARK(searchOnTheMainThread)->Arg(5'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
