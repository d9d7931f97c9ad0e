#pragma once
// Positions as the records keep them ("N 4742.667098": hemisphere letter,
// degrees and minutes run together as the receiver writes them) and as
// maps want them (signed decimal degrees).
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// The one reading of degrees and minutes run together (ddmm.mmmm,
// dddmm.mmmm) that the receiver's sentences and the records share: the
// unsigned decimal degrees, or nothing for a negative number, minutes of 60
// or more, or degrees beyond the axis's limit.
std::optional<double> degreesOfNmea(double ddmm, bool latitude);

// Decimal degrees, south and west negative. Nothing for an empty text, for
// the zero position a receiver without a fix reports, and for anything that
// is not a position: a network heard without a fix has no coordinates, it
// is not at 0,0.
std::optional<double> nmeaDegrees(std::string_view text);

// The same for a record's text of one axis (its own letter or none), the
// zero of no fix included: nothing for what is no such position.
std::optional<double> recordDegrees(std::string_view text, bool latitude);

// Back to the record's form: "N 4742.667098", "W 12218.123400" (minutes to
// six places, degrees not padded, as the receiver path writes them).
std::string nmeaText(double degrees, bool latitude);

// Decimal degrees from another tool: "N 47.7111183", "-122.3", "47.7 N".
std::optional<double> decimalDegrees(std::string_view text, bool latitude);

}  // namespace tw
