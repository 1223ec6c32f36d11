#pragma once

// The report escapes with the kit the diagnostics text uses too.
#include "host/MarkdownText.hpp"

namespace veltrane {
namespace SessionReport {

using Markdown::escaped;
using Markdown::lineBreakLength;
using Markdown::Placement;

} // namespace SessionReport
} // namespace veltrane
