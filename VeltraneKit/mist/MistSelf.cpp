/*
 * Turns the cloud's answer about a token into optional fields and then condenses the privileges
 * into the access the token has to one organisation. The second step works from the parsed
 * privileges alone and does not go back to the JSON.
 */
#include "mist/MistSelf.hpp"

namespace veltrane {

MistSelf::Privilege::Privilege(const MistJSON& json) {
    scope = json.memberOrNull("scope").stringValue();
    role = json.memberOrNull("role").stringValue();
    orgID = json.memberOrNull("org_id").stringValue();
    siteID = json.memberOrNull("site_id").stringValue();
    name = json.memberOrNull("name").stringValue();
}

MistSelf::MistSelf(const MistJSON& json) : raw(json) {
    name = json.memberOrNull("name").stringValue();
    // An empty "name" still counts as given; the fallback to the other two names runs just when it
    // is absent.
    if (!name) {
        const auto first = json.memberOrNull("first_name").stringValue();
        const auto last = json.memberOrNull("last_name").stringValue();
        if (first && last) name = *first + " " + *last;
        else if (first && !first->empty()) name = first;
        else if (last && !last->empty()) name = last;
    }
    email = json.memberOrNull("email").stringValue();
    if (const auto* elements = json.memberOrNull("privileges").arrayValue()) {
        for (const auto& element : *elements) privileges.emplace_back(element);
    }
}

MistAccess::MistAccess(const MistSelf& self, const std::string& orgID) {
    for (const auto& privilege : self.privileges) {
        // An absent scope or org ID equals no string, so such an entry cannot match. The first
        // match ends the search even if it carries no role.
        if (privilege.scope == "org" && privilege.orgID == orgID) {
            orgRole = privilege.role;
            break;
        }
    }
    std::vector<std::string> roles;
    if (orgRole) roles.push_back(*orgRole);
    for (const auto& privilege : self.privileges) {
        if (privilege.scope != "site" || (privilege.orgID && *privilege.orgID != orgID)) continue;
        if (privilege.siteID) siteIDs.push_back(*privilege.siteID);
        if (privilege.role) roles.push_back(*privilege.role);
    }
    // A single role of whatever kind is enough here, so "read" sets clientData but leaves apPcap
    // false.
    clientData = !roles.empty();
    for (const auto& role : roles)
        if (role == "helpdesk" || role == "write" || role == "admin") apPcap = true;
}

} // namespace veltrane
