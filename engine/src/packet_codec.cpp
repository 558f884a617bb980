/*
 * Converts bytes to and from base64 text, three bytes to four characters per packet. Encoding
 * wraps lines at 76 characters with CRLF, and a column counter carried between EncodeStreamPiece
 * calls lets a stream be encoded piece by piece. Decoding reads characters through a table built
 * at compile time, which marks every character outside the alphabet and '=' as one to skip.
 */
#include "engine/packet_codec.h"

#include <stdexcept>

namespace seal::engine {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineLength = 76;
constexpr uint8_t kPad = 64;
constexpr uint8_t kSkip = 255;

struct DecodeTable {
  uint8_t value[256];
  constexpr DecodeTable() : value{} {
    for (auto& v : value) v = kSkip;
    // '=' gets the value 64, outside the 0-63 range, so padding can be recognised; masking with 63
    // later turns it into zero bits.
    for (uint8_t i = 0; i < 64; ++i) value[static_cast<uint8_t>(kAlphabet[i])] = i;
    value[static_cast<uint8_t>('=')] = kPad;
  }
};
constexpr DecodeTable kDecode;

// Decodes one packet of table values (pads included) into out; returns the byte count.
inline size_t DecodeValues(const uint8_t v[4], char* out) {
  uint32_t bits = (uint32_t(v[0] & 63) << 18) | (uint32_t(v[1] & 63) << 12) |
                  (uint32_t(v[2] & 63) << 6) | uint32_t(v[3] & 63);
  out[0] = static_cast<char>(bits >> 16);
  out[1] = static_cast<char>(bits >> 8);
  out[2] = static_cast<char>(bits);
  // For TQ==, T is 19 and Q is 16, so the top byte is 77 ('M') and only that one byte counts.
  if (v[2] == kPad) return 1;
  if (v[3] == kPad) return 2;
  return 3;
}

}  // namespace

std::array<char, 4> EncodePacket(const uint8_t* packet, size_t count) {
  if (count < 1 || count > 3) throw std::invalid_argument("packet holds 1 to 3 bytes");
  uint32_t bits = uint32_t(packet[0]) << 16;
  if (count > 1) bits |= uint32_t(packet[1]) << 8;
  if (count > 2) bits |= packet[2];
  // Missing bytes become '=', so the one-byte packet 'M' gives TQ==.
  return {kAlphabet[(bits >> 18) & 63], kAlphabet[(bits >> 12) & 63],
          count > 1 ? kAlphabet[(bits >> 6) & 63] : '=', count > 2 ? kAlphabet[bits & 63] : '='};
}

DecodedPacket DecodePacket(const char* packet) {
  uint8_t v[4];
  for (int i = 0; i < 4; ++i) {
    uint8_t value = kDecode.value[static_cast<uint8_t>(packet[i])];
    // Unlike DecodeStream, a skipped character here counts as zero rather than being dropped.
    v[i] = value == kSkip ? 0 : value;
  }
  DecodedPacket result;
  char out[3];
  result.count = DecodeValues(v, out);
  for (int i = 0; i < 3; ++i) result.bytes[i] = static_cast<uint8_t>(out[i]);
  return result;
}

void EncodeStreamPiece(std::string_view piece, std::string& text, size_t& column) {
  const size_t chars = (piece.size() + 2) / 3 * 4;
  // Column stays a multiple of 4, and so does 76, so each line end falls on a packet boundary and
  // this count is exact: at column 72, a 3-byte piece adds one break.
  const size_t breaks = (column + chars) / kLineLength;
  const size_t start = text.size();
  text.resize(start + chars + breaks * 2);
  const auto* in = reinterpret_cast<const uint8_t*>(piece.data());
  char* out = text.data() + start;
  size_t left = piece.size();
  while (left > 0) {
    size_t count = left < 3 ? left : 3;
    std::array<char, 4> packet = EncodePacket(in, count);
    out[0] = packet[0];
    out[1] = packet[1];
    out[2] = packet[2];
    out[3] = packet[3];
    out += 4;
    in += count;
    left -= count;
    column += 4;
    if (column == kLineLength) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      column = 0;
    }
  }
}

std::string EncodeStream(std::string_view source) {
  std::string text;
  size_t column = 0;
  EncodeStreamPiece(source, text, column);
  return text;
}

std::string DecodeStream(std::string_view text) {
  std::string bytes;
  // Every four kept characters give at most three bytes, so this is an upper bound; the final
  // resize cuts the output to what was written, and one to three leftover values at the end are
  // dropped.
  bytes.resize(text.size() / 4 * 3);
  char* out = bytes.data();
  uint8_t group[4];
  size_t filled = 0;
  for (char c : text) {
    uint8_t value = kDecode.value[static_cast<uint8_t>(c)];
    if (value == kSkip) continue;
    group[filled++] = value;
    if (filled == 4) {
      out += DecodeValues(group, out);
      filled = 0;
    }
  }
  bytes.resize(static_cast<size_t>(out - bytes.data()));
  return bytes;
}

std::string DecodeText(std::string_view text) { return DecodeStream(text); }

}  // namespace seal::engine
