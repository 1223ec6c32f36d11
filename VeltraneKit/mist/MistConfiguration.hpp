#pragma once

// The two settings the Mist client needs besides the token: the API address of the user's region
// and the organisation ID; how they are checked, and how a portal address becomes one.

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace veltrane {

struct MistConfiguration {
    std::string apiURL; // as the user gave it
    std::string orgID;  // expected to be a UUID

    // "https://" and the lower-cased host, with ":" and the port when the API URL has one; the
    // path, query, fragment and user of the API URL are dropped. Throws MistError::notAnAPIURL for
    // anything but an https URL with a host, or for the portal's host ("manage.").
    std::string baseURL() const;

    // baseURL must succeed, then orgID must be a UUID in its standard text (8-4-4-4-12 hexadecimal
    // digits, either case); else MistError::invalidOrgID.
    void validate() const;

    // From the address of the portal as the browser shows it ("https://manage.<region>.../?org_id=
    // ..."): the API URL "https://api.<region>..." with the portal's port, and the org ID as
    // written. Throws MistError::notAPortalURL or MistError::missingOrgID.
    static MistConfiguration fromPortalURL(const std::string& portalURL);

    friend bool operator==(const MistConfiguration&, const MistConfiguration&) = default;
};

// {"apiURL": text, "orgID": text}; an empty or missing URL fails to decode.
void to_json(nlohmann::json& j, const MistConfiguration& configuration);
void from_json(const nlohmann::json& j, MistConfiguration& configuration);

} // namespace veltrane
