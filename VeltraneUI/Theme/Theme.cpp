/*
 * Maps verdict outcomes and quality grades to their fixed colours.
 */
#include "Theme.hpp"

#include "Palette.hpp"

namespace veltrane {

BannerColors BannerColors::forOutcome(Outcome outcome) {
    switch (outcome) {
    case Outcome::apSide: return blue;
    case Outcome::clientSide: return violet;
    case Outcome::rfEnvironment: return orange;
    case Outcome::upstream: return teal;
    case Outcome::measurementLimit: return amber;
    case Outcome::undecided: return grey;
    }
    // Reached only by a value outside the listed enumerators; the switch has no default, so
    // compilers can warn when a new one is not handled.
    return grey;
}

ColorPair qualityColor(Quality quality) {
    switch (quality) {
    case Quality::good: return Palette::green;
    case Quality::fair: return Palette::amber;
    case Quality::poor: return Palette::red;
    }
    return Palette::red;
}

} // namespace veltrane
