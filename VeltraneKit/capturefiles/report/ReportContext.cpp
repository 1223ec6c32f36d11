/*
 * Holds the constructor that fills a report context from the names, the app build and the story.
 */
#include "ReportContext.hpp"

#include <utility>

namespace veltrane {
namespace SessionReport {

// Sets eight fields; the events, warnings, earlier sessions and the rest keep their defaults until
// assigned.
Context::Context(std::optional<std::string> client, std::optional<std::string> user,
                 std::optional<std::string> ap, std::optional<MACAddress> apMAC,
                 std::optional<std::string> apSwitch, std::optional<std::string> site,
                 std::optional<AppBuild> app, std::vector<StoryPhase> story)
    : client(std::move(client)), user(std::move(user)), ap(std::move(ap)), apMAC(apMAC),
      apSwitch(std::move(apSwitch)), site(std::move(site)), app(std::move(app)),
      story(std::move(story)) {}

} // namespace SessionReport
} // namespace veltrane
