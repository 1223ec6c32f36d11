#pragma once

// The sensor package the app carries, to install it on a sensor and to judge what a sensor runs.

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct SensorSources {
    std::optional<std::string> version; ///< the carried package's version text
    int interface = 0;                  ///< the INTERFACE of the carried veltrane-radio
    int minimum = 0;                    ///< the lowest sensor interface the app works with
    /// The package as a gzip-compressed ustar archive (bytes); none in a build without its sources.
    std::optional<std::string> archive;

    // The one value the app carries, made on first use from the text the build embeds.
    static const SensorSources& carried();

    // Standard Base64 (RFC 4648 alphabet, padded, no line breaks); none for any other text, and
    // for an empty one, which is what a build without the package's sources embeds.
    static std::optional<std::string> decodeBase64(std::string_view text);

    friend bool operator==(const SensorSources&, const SensorSources&) = default;
};

} // namespace veltrane
