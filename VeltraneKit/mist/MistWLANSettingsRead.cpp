// Reading the client's WLAN settings from the site's derived WLANs and derived setting. Both hold
// secrets (pre-shared keys, RADIUS secrets): they are read here and let go, never kept or logged.

#include "mist/MistWLANSettings.hpp"

#include "mist/MistClient.hpp"
#include "mist/MistJSON.hpp"

#include <algorithm>
#include <exception>
#include <thread>

namespace veltrane {

// Returns an owned string, so the key built here does not depend on how long either view lives.
static std::string joined(std::string_view a, std::string_view b) {
    std::string text(a);
    text += b;
    return text;
}

std::optional<std::int64_t> MistWLANSettings::Limit::read(std::string_view prefix, std::string_view direction,
                                                          const MistJSON& wlan) {
    const auto valueKey = joined(joined(prefix, "_limit_"), direction);
    // A missing switch, or one that is no flag, leaves an empty optional, which is unequal to
    // true. The stored value is then ignored just as with a false switch.
    if (wlan.memberOrNull(joined(valueKey, "_enabled")).boolValue() != true) return std::nullopt;
    return wlan.memberOrNull(valueKey).intValue();
}

static std::optional<Band> bandOfKey(std::string_view key) {
    if (key == "24" || key == "2.4") return Band::ghz24;
    if (key == "5") return Band::ghz5;
    if (key == "6") return Band::ghz6;
    return std::nullopt;
}

std::optional<MistWLANSettings::BandSettings> MistWLANSettings::BandSettings::read(std::string_view key,
                                                                                  const MistJSON& wlan,
                                                                                  const MistJSON* radioConfig) {
    const auto band = bandOfKey(key);
    if (!band) return std::nullopt;
    BandSettings settings;
    settings.band = *band;
    // The key itself, not the band, picks the entries: "5" reads the rate set under "5" here and
    // the radio values under "band_5" below.
    const auto& rateSet = wlan.memberOrNull("rateset").memberOrNull(key);
    settings.rates = rateSet.memberOrNull("template").stringValue();
    settings.minimumRSSI = rateSet.memberOrNull("min_rssi").intValue();
    // An absent minimum compares unequal to 0, so only a stored 0 is cleared.
    if (settings.minimumRSSI == 0) settings.minimumRSSI.reset();

    // Without a radio configuration only the band, its rates and its minimum RSSI can be filled;
    // the radio fields stay absent.
    if (!radioConfig) return settings;
    const auto& radio = radioConfig->memberOrNull(joined("band_", key));
    if (const auto* channels = radio.memberOrNull("channels").arrayValue()) {
        // Set before the loop so that a list without usable numbers stays an empty list. Left
        // absent, it would read as every channel instead of none.
        settings.channels.emplace();
        // A channel that is no number, or none a 64-bit integer holds, is left out.
        for (const auto& channel : *channels)
            if (const auto number = channel.intValue()) settings.channels->push_back(*number);
    }
    settings.width = radio.memberOrNull("bandwidth").intValue();
    settings.powerMin = radio.memberOrNull("power_min").intValue();
    settings.powerMax = radio.memberOrNull("power_max").intValue();
    settings.power = radio.memberOrNull("power").intValue();
    settings.disabled = radio.memberOrNull("disabled").boolValue();
    return settings;
}

static bool servesTheClient(const MistJSON& wlan, const std::string& ssid, const std::optional<std::string>& apID) {
    // An entry of the list that is no object cannot describe a WLAN and is passed over.
    if (!wlan.objectValue()) return false;
    // A missing name is an empty optional and matches no SSID, not even an empty one.
    if (wlan.memberOrNull("ssid").stringValue() != ssid) return false;
    // Only a false flag turns a WLAN off; an "enabled" of any other kind is not Mist saying so.
    if (wlan.memberOrNull("enabled").boolValue() == false) return false;
    // The AP list narrows the match only when the caller knows the AP and the WLAN applies to
    // "aps". With no AP given, a WLAN limited to certain APs still qualifies.
    if (apID && wlan.memberOrNull("apply_to").stringValue() == "aps") {
        const auto aps = wlan.memberOrNull("ap_ids").stringList();
        if (std::find(aps.begin(), aps.end(), *apID) == aps.end()) return false;
    }
    return true;
}

static std::optional<MistWLANSettings::Limit> limitOf(std::string_view prefix, const MistJSON& wlan) {
    // Each direction has its own switch: with up enabled at 5000 and down switched off, the limit
    // holds 5000 up and no down value.
    MistWLANSettings::Limit limit{.up = MistWLANSettings::Limit::read(prefix, "up", wlan),
                                  .down = MistWLANSettings::Limit::read(prefix, "down", wlan)};
    // Keeps the rule that a limit returned from here has at least one direction.
    if (!limit.up && !limit.down) return std::nullopt;
    return limit;
}

std::optional<MistWLANSettings> MistWLANSettings::build(const std::vector<MistJSON>& wlans, const MistJSON& setting,
                                                        const std::string& ssid, const std::optional<std::string>& apID,
                                                        const std::optional<std::string>& wlanID, double time) {
    // Holds pointers into `wlans`, in list order. They stay valid because the vector is not
    // changed during the call.
    std::vector<const MistJSON*> candidates;
    for (const auto& wlan : wlans)
        if (servesTheClient(wlan, ssid, apID)) candidates.push_back(&wlan);
    if (candidates.empty()) return std::nullopt;

    MistWLANSettings settings;
    const MistJSON* chosen = nullptr;
    // The id is looked up among the candidates only, so a WLAN that is turned off or on other APs
    // is not chosen by its id. An id that matches none falls back to the first candidate.
    if (wlanID) {
        const auto named = std::find_if(candidates.begin(), candidates.end(), [&](const MistJSON* wlan) {
            return wlan->memberOrNull("id").stringValue() == *wlanID;
        });
        if (named != candidates.end()) chosen = *named;
    }
    // `shared` tells that the choice was ambiguous, not merely that several WLANs serve the SSID.
    // With three candidates and a matching id it is false; without a match the first is taken and
    // it is true. A single candidate gives false either way.
    if (chosen) {
        settings.shared = false;
    } else {
        chosen = candidates.front();
        settings.shared = candidates.size() >= 2;
    }
    const auto& wlan = *chosen;

    settings.time = time;
    // Only the presence of a text id counts; the id itself is not kept.
    settings.fromTemplate = wlan.memberOrNull("template_id").stringValue().has_value();
    const auto* radioConfig = setting.member("radio_config");
    // Bands keep the order of the WLAN's list, and a name that bandOfKey does not know is skipped
    // without failing the build.
    for (const auto& key : wlan.memberOrNull("bands").stringList())
        if (auto band = BandSettings::read(key, wlan, radioConfig)) settings.bands.push_back(std::move(*band));
    settings.bandSteering = wlan.memberOrNull("band_steer").boolValue();
    settings.roamMode = wlan.memberOrNull("roam_mode").stringValue();
    settings.clientLimit = limitOf("client", wlan);
    settings.wlanLimit = limitOf("wlan", wlan);
    settings.limitBroadcast = wlan.memberOrNull("limit_bcast").boolValue();
    settings.arpFilter = wlan.memberOrNull("arp_filter").boolValue();
    const auto& qos = wlan.memberOrNull("qos");
    settings.qosClass = qos.memberOrNull("class").stringValue();
    settings.qosOverwrite = qos.memberOrNull("overwrite").boolValue();
    settings.disable11ax = wlan.memberOrNull("disable_11ax").boolValue();
    settings.disable11be = wlan.memberOrNull("disable_11be").boolValue();
    settings.dtim = wlan.memberOrNull("dtim").intValue();
    return settings;
}

std::optional<MistWLANSettings> MistWLANSettings::load(const MistClient& client, const std::string& siteID,
                                                       const std::string& ssid, const std::optional<std::string>& apID,
                                                       const std::optional<std::string>& wlanID, double time,
                                                       std::stop_token stop) {
    // Both are declared before the thread that writes them, so they outlive it: the jthread joins
    // in its destructor even if this function is left early. This thread reads them only after a
    // join.
    MistJSON setting;
    std::exception_ptr settingError;
    std::jthread settingTask([&](std::stop_token settingStop) {
        try {
            setting = client.siteSetting(siteID, settingStop);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is carried
            // over to the calling thread.
            settingError = std::current_exception();
        }
    });
    // Cancelling the caller cancels the setting read as well; the list read takes `stop` itself.
    std::stop_callback cancelSetting(stop, [&settingTask] { settingTask.request_stop(); });

    // The list is read on the calling thread while the setting is read on the other.
    std::vector<MistJSON> wlans;
    try {
        wlans = client.siteWLANs(siteID, stop);
    } catch (...) {
        // The stop request comes before the join; otherwise the caller would wait for the whole
        // setting read before learning of the failed list. Whatever the setting read threw is
        // dropped in favour of the list's error.
        settingTask.request_stop();
        settingTask.join();
        throw;
    }
    // Joining first makes the thread's writes to `setting` and `settingError` visible here.
    settingTask.join();
    if (settingError) std::rethrow_exception(settingError);
    return build(wlans, setting, ssid, apID, wlanID, time);
}

} // namespace veltrane
