#pragma once
// Positions as the records keep them ("N 4742.667098": hemisphere letter,
// degrees and minutes run together as the receiver writes them) and as
// maps want them (signed decimal degrees).
#include <optional>
#include <string>
#include <string_view>

#include "core/Value.h"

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

// A record's position of one axis as its number (Value::coordinate), for a
// text in the receiver's form, "N 4807.038000" (the axis's letter, a space,
// degrees and minutes without leading zeros, six places), that the number
// gives back byte for byte; nothing for any other text, which a record
// keeps as it came. Whatever the range: the readers' checks judge that.
std::optional<Value> coordinateOf(std::string_view text, bool latitude);
// The most bytes the text of a coordinate has.
inline constexpr size_t kCoordinateText = 16;
// A coordinate's text written at out (room for kCoordinateText); its end.
char* putCoordinate(char* out, const Value& coordinate);
// The text a position value leaves the program as: a coordinate's, a text
// as it is, "" for anything else or none.
std::string positionText(const Value* v);
// A position value's decimal degrees, read as nmeaDegrees reads its text:
// nothing for none, the zero of no fix, or what is no position.
std::optional<double> fixDegrees(const Value* v);

// Decimal degrees from another tool: "N 47.7111183", "-122.3", "47.7 N".
std::optional<double> decimalDegrees(std::string_view text, bool latitude);

}  // namespace tw
