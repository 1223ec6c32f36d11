/*
 * Sorts the error kinds of a Mist poll into six kinds of failure and gives each a stored name and
 * a readable phrase. rawValue and kindFromRaw search the same table, so writing and reading agree.
 */
#include "mist/MistFailure.hpp"

#include "mist/MistError.hpp"

#include <nlohmann/json.hpp>

#include <array>

namespace veltrane {

// The argument's value is ignored; its type picks the overload, which is why kindFromRaw can pass
// Kind{}.
std::span<const std::pair<MistFailure::Kind, std::string_view>> enumTexts(MistFailure::Kind) {
    using Kind = MistFailure::Kind;
    // Static storage keeps the returned span valid. A new kind needs a row here, or rawValue gives
    // "" for it; a changed text makes kindFromRaw return none for names stored earlier.
    static constexpr std::array<std::pair<Kind, std::string_view>, 6> texts{{
        {Kind::unreachable, "unreachable"},
        {Kind::tokenRefused, "tokenRefused"},
        {Kind::forbidden, "forbidden"},
        {Kind::notFound, "notFound"},
        {Kind::rateLimited, "rateLimited"},
        {Kind::budget, "budget"},
    }};
    return texts;
}

MistFailure::Kind MistFailure::kindOf(const MistError& error) {
    using E = MistError::Kind;
    switch (error.kind()) {
    // A token that is absent or cannot be read from the store counts as refused, though Mist was
    // not asked.
    case E::noToken:
    case E::keychain:
    case E::unauthorized: return Kind::tokenRefused;
    case E::forbidden: return Kind::forbidden;
    case E::notFound: return Kind::notFound;
    case E::rateLimited: return Kind::rateLimited;
    case E::budgetExhausted: return Kind::budget;
    case E::notAnAPIURL:
    case E::notAPortalURL:
    case E::invalidOrgID:
    // An answer with some other HTTP status counts as unreachable, even though a server replied.
    case E::http:
    case E::network:
    case E::invalidResponse:
    case E::notRecorded:
    case E::missingOrgID: return Kind::unreachable;
    }
    return Kind::unreachable;
}

std::string_view MistFailure::rawValue(Kind kind) {
    for (const auto& [item, text] : enumTexts(kind))
        if (item == kind) return text;
    return "";
}

std::optional<MistFailure::Kind> MistFailure::kindFromRaw(std::string_view text) {
    for (const auto& [item, stored] : enumTexts(Kind{}))
        if (stored == text) return item;
    // The match is exact, including case.
    return std::nullopt;
}

std::string_view MistFailure::text(Kind kind) {
    switch (kind) {
    case Kind::unreachable: return "not reachable";
    case Kind::tokenRefused: return "token refused";
    case Kind::forbidden: return "token\u2019s role refused";
    case Kind::notFound: return "client not found";
    case Kind::rateLimited: return "rate limit reached";
    case Kind::budget: return "own call budget used up";
    }
    return "";
}

void to_json(nlohmann::json& j, const MistFailure& failure) { j = fields::encode(failure, ""); }
void from_json(const nlohmann::json& j, MistFailure& failure) { failure = fields::decode<MistFailure>(j, ""); }

} // namespace veltrane
