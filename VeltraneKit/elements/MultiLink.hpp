#pragma once

#include <cstdint>

namespace veltrane {

// The capability records of the common information of a Multi-Link element. The element itself
// (MultiLink) and its per-STA profiles hold elements of their own and live in Elements.hpp.

struct EMLCapabilities {
    bool emlsr = false;
    bool emlmr = false;
    std::int64_t paddingDelay = 0;    // EMLSR (or EMLSR/EMLMR) padding delay subfield
    std::int64_t transitionDelay = 0; // EMLSR (or EMLSR/EMLMR) transition delay subfield
    std::int64_t transitionTimeout = 0;

    friend bool operator==(const EMLCapabilities&, const EMLCapabilities&) = default;
};

struct MLDCapabilities {
    std::int64_t maxSimultaneousLinks = 0; // Maximum Number Of Simultaneous Links subfield
    std::int64_t tidToLinkMapping = 0;     // TID-to-link mapping negotiation support subfield

    friend bool operator==(const MLDCapabilities&, const MLDCapabilities&) = default;
};

} // namespace veltrane
