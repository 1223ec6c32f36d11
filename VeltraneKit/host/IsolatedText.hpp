#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// A name from outside (a path, a folder's or a file's name, a label, an SSID) as it stands inside
// one of our sentences. A right-to-left mark or override in it ("cap\u202Eevil.pcap") would
// otherwise reorder the words of ours after it; between a first-strong isolate (U+2068) and its
// pop (U+2069) its direction ends where the name does. A pop in the name that would close our
// isolate early is left out, and isolates it leaves open are closed before ours.
std::string isolated(std::string_view name);

} // namespace veltrane
