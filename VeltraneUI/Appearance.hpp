#pragma once

// The appearance setting of all windows and how it is put on the running application. Qt 6.4 has
// no call that picks the system's light or dark scheme, so "light" and "dark" are the Fusion style
// with a light or a dark palette, and "system" is the style and palette the application had before
// the first change.
//
// Threads: the main thread only.

#include <QPalette>
#include <QString>

#include <array>
#include <optional>

namespace veltrane {

class ArgumentDomain;
class SettingsBackend;

enum class Appearance { system, light, dark };

inline constexpr std::array<Appearance, 3> allAppearances{Appearance::system, Appearance::light, Appearance::dark};

// "system", "light", "dark": the stored text.
QString rawValue(Appearance appearance);
// Exactly one of the three stored texts; none for any other.
std::optional<Appearance> appearanceFromRaw(const QString& text);
// "System", "Light", "Dark".
QString label(Appearance appearance);

// The "appearance" setting: "light" and "dark" as they are; "system", any other text and none give
// system. The application reads it before its first window, as the settings object does at start.
Appearance storedAppearance(const SettingsBackend& backend, const ArgumentDomain& arguments);

// Puts the appearance on the running application (its style and palette); without a widget
// application it does nothing.
void applyAppearance(Appearance appearance);
// The palette of the light or the dark look, for a window that is drawn in one look whatever the
// application's.
QPalette lookPalette(bool dark);
// The appearance last put on the application; system before the first call.
Appearance appliedAppearance();

} // namespace veltrane
