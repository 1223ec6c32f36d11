#pragma once

// What the settings window writes, as plain functions of what it shows: the window's height, the
// Mist check's line and failure texts, the tshark line, the reference flow's note, the recordings
// folder's note while sessions record, the release check's line, and the two ways a path is
// shortened for its row.

#include "UpdateChecker.hpp"

#include "decode/check/TsharkCheck.hpp"
#include "mist/MistSelf.hpp"

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::SettingsLines {

// The window is never taller than this; a longer form scrolls inside it.
inline constexpr double maxWindowHeight = 860;

// The form's own height, capped at `maxHeight`; 0 for no content.
double fittingHeight(double content, double maxHeight = maxWindowHeight);

// "<holder>: <role> on the org.", "<holder>: <n> site(s).", or "<holder>: no access to this org.",
// the holder being the account's name, else its e-mail address, else "token".
std::string mistCheckLine(const MistSelf& self, const std::string& orgID);
// The line of a failed check: "No token saved yet." without a token, else the new-session sheet's
// sentence for the same failure.
std::string mistCheckFailure(std::exception_ptr error);

// "Checking" before the check ends, "Version <x.y.z>", "Did not run" for a tshark whose version line
// reads as none, "Not found".
std::string tsharkLine(const std::optional<TsharkCheck>& check);

// The note under the reference flow's fields, as the user types them.
std::string referenceNote(std::string_view url, std::string_view rate);

// The release check's line; no state stands for a window without a checker (nothing known).
std::string updateLine(bool checkForUpdates, const std::optional<UpdateChecker::State>& state, std::string_view feedHost);
// The host of an address, lower-cased; empty when it has none.
std::string urlHost(std::string_view url);

// The note under the recordings folder while `recording` live sessions record, none while none
// does: a folder chosen now is used from the next session on. `elsewhere`: those of their folders
// that do not lie in the folder the setting names now (it was changed after they began), which stay
// where they are until they end.
std::optional<std::string> recordingsNote(std::size_t recording, const std::vector<std::string>& elsewhere,
                                          std::string_view home);

// The last component of a path, trailing "/" ignored ("/a/b/" gives "b", "/" gives "/").
std::string lastPathComponent(std::string_view path);
// The path with the home folder written "~" where it begins with it.
std::string abbreviatedHome(std::string_view path, std::string_view home);

} // namespace veltrane::SettingsLines
