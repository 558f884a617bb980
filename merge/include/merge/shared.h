#pragma once
// Text routines shared by the writing exports: seal picture hex text, comma lists, integer
// items, the signing-time text and the rounding used for picture sizes.
#include <string>
#include <vector>

#include "platform/clock.h"

namespace seal::merge {

// Hexadecimal picture text to bytes. The result always has text.size() / 2 bytes (none for an
// odd length); conversion stops at the first pair that is not two hex digits and the rest
// stays zero. Lower-case digits are accepted.
std::string HexImageText(const std::string& text);

// Items of a list such as a page range: commas and line breaks (CR LF, CR or LF) separate
// items; a trailing separator adds no item, an empty text gives none, and an empty item in the
// middle stays (and fails when converted).
std::vector<std::string> CommaList(const std::string& text);

// Decimal integer, optionally signed, surrounding blanks allowed; throws std::invalid_argument
// for anything else and std::out_of_range when it does not fit an int.
int ToInt(const std::string& text);

// Signing time: "yyyy-mm-dd hh:mm:ss" when the text holds '-', "yyyy/mm/dd hh:mm:ss" when it
// holds '/', otherwise the zero date-time. Single-digit fields, a missing time or missing
// seconds are accepted; a two-digit year is in this century. Throws std::runtime_error when the
// text does not fit or names an impossible date or time.
platform::DateTime ParseTimeText(const std::string& text);

// Nearest integer, halves to even; throws std::range_error outside the int range or for NaN.
int RoundTiesEven(double value);

}  // namespace seal::merge
