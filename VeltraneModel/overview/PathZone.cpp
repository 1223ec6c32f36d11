/*
 * Translates outcomes, questions and grades into zones and qualities, and those into display text,
 * through plain switches that keep no state. An outcome may have no zone while a question always
 * has one, which lets assignZones try the outcome first and fall back on the question. The texts
 * are views of string literals, so callers may keep them.
 */
#include "overview/PathZone.hpp"

namespace veltrane {

std::string_view rawValue(PathZone zone) {
    switch (zone) {
    case PathZone::client: return "client";
    case PathZone::air: return "air";
    case PathZone::ap: return "ap";
    case PathZone::upstream: return "upstream";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new zone is not handled.
    return "client";
}

std::optional<PathZone> pathZoneFromRaw(std::string_view text) {
    // Searching through rawValue keeps both directions in step. The match is exact: "ap" is found,
    // "AP" gives none.
    for (const auto zone : allPathZones)
        if (rawValue(zone) == text) return zone;
    return std::nullopt;
}

std::string_view title(PathZone zone) {
    switch (zone) {
    case PathZone::client: return "Client";
    case PathZone::air: return "RF environment";
    case PathZone::ap: return "AP";
    case PathZone::upstream: return "Upstream";
    }
    return "Client";
}

std::string_view side(PathZone zone) {
    switch (zone) {
    case PathZone::client: return "Client side";
    case PathZone::air: return "RF environment";
    case PathZone::ap: return "AP side";
    case PathZone::upstream: return "Upstream / not Wi-Fi";
    }
    return "Client side";
}

std::optional<PathZone> pathZone(Outcome outcome) {
    switch (outcome) {
    case Outcome::apSide: return PathZone::ap;
    case Outcome::clientSide: return PathZone::client;
    case Outcome::rfEnvironment: return PathZone::air;
    case Outcome::upstream: return PathZone::upstream;
    case Outcome::measurementLimit:
    case Outcome::undecided: return std::nullopt;
    }
    return std::nullopt;
}

PathZone pathZone(Question question) {
    switch (question) {
    case Question::connection: return PathZone::upstream;
    case Question::downlink:
    case Question::uplink:
    case Question::coverage:
    case Question::channel: return PathZone::air;
    case Question::roaming: return PathZone::ap;
    }
    return PathZone::air;
}

std::string_view rawValue(Quality quality) {
    switch (quality) {
    case Quality::good: return "Good";
    case Quality::fair: return "Fair";
    case Quality::poor: return "Poor";
    }
    return "Good";
}

Quality quality(Grade grade) {
    switch (grade) {
    case Grade::good: return Quality::good;
    case Grade::fair: return Quality::fair;
    case Grade::poor: return Quality::poor;
    }
    return Quality::good;
}

} // namespace veltrane
