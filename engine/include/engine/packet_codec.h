#pragma once
// Base64 (standard alphabet, '=' padding) in 4-character packets. The encoder breaks lines
// after 76 characters with CR LF; the decoder skips every character outside the alphabet, so
// line breaks, spaces and other noise do not matter.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace seal::engine {

// 1..3 bytes to 4 characters; throws std::invalid_argument for another count.
std::array<char, 4> EncodePacket(const uint8_t* packet, size_t count);

struct DecodedPacket {
  std::array<uint8_t, 3> bytes{};
  size_t count = 0;  // 1 when the third character is '=', 2 when only the fourth is, else 3
};
// 4 characters to bytes; characters outside the alphabet count as zero bits.
DecodedPacket DecodePacket(const char* packet);

// The whole source as text: lines of 76 characters, each full line followed by CR LF.
std::string EncodeStream(std::string_view source);
// The same a piece at a time, appended to text: column counts the characters of the encoded
// text's current line and comes back updated. Every piece but the last must hold a multiple of
// 3 bytes; the pieces' texts then join into the text of the whole source. For sources too large
// to hold twice.
void EncodeStreamPiece(std::string_view piece, std::string& text, size_t& column);

// The whole text as bytes; a trailing group of fewer than 4 characters is ignored.
std::string DecodeStream(std::string_view text);
std::string DecodeText(std::string_view text);

}  // namespace seal::engine
