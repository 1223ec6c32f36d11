/*
 * Maps a band, a traffic direction, a severity or a level to one of the header's constants,
 * keeping no state; the return after each switch catches an enum value that none of its cases
 * names.
 */
#include "Palette.hpp"

namespace veltrane::Palette {

ColorPair band(std::optional<Band> band) {
    if (!band) return gray;
    switch (*band) {
    case Band::ghz24: return cyan;
    case Band::ghz5: return magenta;
    case Band::ghz6: return violet;
    }
    return gray;
}

ColorPair band(std::optional<Band> band, int index) {
    // The parameter hides the functions named band, hence the qualified call. For ghz5, index 2
    // gives magenta and 3 gives magentaShade.
    if (!band || index % 2 != 1) return Palette::band(band);
    switch (*band) {
    case Band::ghz24: return cyanShade;
    case Band::ghz5: return magentaShade;
    case Band::ghz6: return violetShade;
    }
    return gray;
}

ColorPair direction(bool uplink) { return uplink ? orange : blue; }

Ink severity(TimelineEntry::Severity severity) {
    switch (severity) {
    case TimelineEntry::Severity::success: return fixedGreen;
    case TimelineEntry::Severity::normal: return secondary;
    case TimelineEntry::Severity::notice: return fixedAmber;
    case TimelineEntry::Severity::failure: return fixedRed;
    }
    return secondary;
}

ColorPair levelFill(int level) {
    if (level == 0) return greenFill;
    if (level == 1) return amberFill;
    return redFill;
}

} // namespace veltrane::Palette
