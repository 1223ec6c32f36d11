#pragma once

// The one sentence a failed Mist read shows in the new-session sheet and the settings window.

#include <exception>
#include <string>

namespace veltrane::newsession {

// Never fails; no full stop is added after a detail or a description.
std::string mistProblemText(const std::exception& error);
// The same for a caught failure; a failure that is no std::exception still gives a sentence.
std::string mistProblemText(std::exception_ptr error);

} // namespace veltrane::newsession
