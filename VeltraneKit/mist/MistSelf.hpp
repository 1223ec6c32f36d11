#pragma once

// Who a Mist API token belongs to and what it may do, and its access to one organisation.

#include "mist/MistJSON.hpp"

#include <optional>
#include <string>
#include <vector>

namespace veltrane {

struct MistSelf {
    struct Privilege {
        std::optional<std::string> scope;  // "org" or "site"
        std::optional<std::string> role;   // "admin", "write", "helpdesk", …
        std::optional<std::string> orgID;  // "org_id"
        std::optional<std::string> siteID; // "site_id"
        std::optional<std::string> name;   // of the organisation or site

        Privilege() = default;
        // Never fails.
        explicit Privilege(const MistJSON& json);

        friend bool operator==(const Privilege&, const Privilege&) = default;
    };

    std::optional<std::string> name; // "name", else "first_name" and "last_name"
    std::optional<std::string> email;
    std::vector<Privilege> privileges;
    MistJSON raw;

    MistSelf() = default;
    // Never fails.
    explicit MistSelf(const MistJSON& json);

    friend bool operator==(const MistSelf&, const MistSelf&) = default;
};

struct MistAccess {
    std::optional<std::string> orgRole; // the first org privilege's role on that organisation
    std::vector<std::string> siteIDs;   // the organisation's sites the token has a role on
    bool clientData = false;            // at least one role there
    bool apPcap = false;                // a "helpdesk", "write" or "admin" role there

    MistAccess() = default;
    // A site privilege without an org ID counts for the given organisation.
    MistAccess(const MistSelf& self, const std::string& orgID);

    friend bool operator==(const MistAccess&, const MistAccess&) = default;
};

} // namespace veltrane
