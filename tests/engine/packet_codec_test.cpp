/*
 * Checks the base64-style packet codec. A single packet of one to three bytes encodes to four
 * characters with '=' padding and decodes back with its byte count. Whole streams put CRLF after
 * every 76 characters. Pieces fed with a running column join into the same text as one call.
 * Decoding skips bytes outside the alphabet and drops an incomplete trailing group, and random
 * data at sizes around packet and line boundaries round-trips.
 */
#include "engine/packet_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace seal::engine {
namespace {

// Only the first four characters of the returned packet are compared.
std::string Packet(const std::string& bytes) {
  auto p = EncodePacket(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(p.data(), 4);
}

TEST(PacketCodec, PacketsPadAndCount) {
  EXPECT_EQ(Packet("M"), "TQ==");
  EXPECT_EQ(Packet("Ma"), "TWE=");
  EXPECT_EQ(Packet("Man"), "TWFu");
  EXPECT_EQ(Packet("\xFF\xFE\xFD"), "//79");
  // A packet takes one to three bytes, so both an empty input and four bytes are rejected.
  EXPECT_THROW(EncodePacket(nullptr, 0), std::invalid_argument);
  EXPECT_THROW(EncodePacket(reinterpret_cast<const uint8_t*>("abcd"), 4), std::invalid_argument);

  struct Case {
    const char* text;
    size_t count;
    std::string bytes;
  } cases[] = {
      {"TQ==", 1, "M"}, {"TWE=", 2, "Ma"}, {"TWFu", 3, "Man"}, {"//79", 3, "\xFF\xFE\xFD"}};
  for (const auto& c : cases) {
    DecodedPacket d = DecodePacket(c.text);
    EXPECT_EQ(d.count, c.count) << c.text;
    EXPECT_EQ(std::string(d.bytes.begin(), d.bytes.begin() + d.count), c.bytes) << c.text;
  }
}

TEST(PacketCodec, LinesBreakAfter76Characters) {
  std::string line(76, 'A');
  // 57 bytes make 19 packets and exactly 76 characters, one full line, so the line break follows
  // it even at the end of the stream.
  EXPECT_EQ(EncodeStream(std::string(57, '\0')), line + "\r\n");
  EXPECT_EQ(EncodeStream(std::string(58, '\0')), line + "\r\nAA==");
  EXPECT_EQ(EncodeStream(std::string(114, '\0')), line + "\r\n" + line + "\r\n");
  // 56 bytes still need 19 packets, the last padded with one '=', so the line is still full and
  // the break still follows.
  EXPECT_EQ(EncodeStream(std::string(56, '\0')), std::string(75, 'A') + "=\r\n");  // padded, full
  // 54 bytes give 72 characters, short of a full line, so no break is written.
  EXPECT_EQ(EncodeStream(std::string(54, '\0')), std::string(72, 'A'));
  EXPECT_EQ(EncodeStream(""), "");
  EXPECT_EQ(EncodeStream("foobar"), "Zm9vYmFy");
}

// Pieces that end mid-line, on a line's end and past several lines join into the whole text.
TEST(PacketCodec, PiecesJoinIntoTheWholeText) {
  std::string bytes;
  for (int i = 0; i < 500; ++i) bytes += char(i * 37 % 251);
  for (size_t pieceSize : {3, 27, 57, 60, 171, 498}) {
    std::string text = "head";
    size_t column = 0;
    for (size_t at = 0; at < bytes.size(); at += pieceSize)
      EncodeStreamPiece(std::string_view(bytes).substr(at, pieceSize), text, column);
    EXPECT_EQ(text, "head" + EncodeStream(bytes)) << pieceSize;
    // The column counts the characters on the last line. For example, 500 bytes make 167 packets
    // and 668 characters, and 668 % 76 = 60.
    EXPECT_EQ(column, (bytes.size() + 2) / 3 * 4 % 76) << pieceSize;
  }
}

TEST(PacketCodec, NoiseOutsideTheAlphabetIsSkipped) {
  const std::string bytes = "The quick brown fox jumps over the lazy dog.";
  const std::string clean = "VGhlIHF1aWNrIGJyb3duIGZveCBqdW1wcyBvdmVyIHRoZSBsYXp5IGRvZy4=";
  const std::string noisy[] = {
      clean,
      "VGhlIHF1aWNr\r\nIGJyb3duIGZveCBq\r\ndW1wcyBvdmVyIHRoZSBsYXp5IGRvZy4=\r\n",
      "VGhlIHF1\naWNrIGJy\nb3duIGZv\neCBqdW1w\ncyBvdmVy\nIHRoZSBs\nYXp5IGRvZy4=\n",
      "  VGhl IHF1 aWNr IGJy b3du IGZv eCBq dW1w cyBv dmVy IHRo ZSBs YXp5 IGRv Zy4=  ",
      "\t-VGhl*IHF1#aWNr\x01"
      "IGJy\xFF"
      "b3du.IGZv:eCBq!dW1w\x80"
      "cyBvdmVyIHRoZSBsYXp5IGRvZy4=",
      clean + "xy",  // trailing group of two is ignored
  };
  for (const auto& text : noisy) EXPECT_EQ(DecodeText(text), bytes) << text;
  // DecodeStream accepts padded packets in mid-text and continues past them, while "TWF" is an
  // incomplete group and decodes to nothing.
  EXPECT_EQ(DecodeStream("TQ==TWFu"), "MMan");  // padded packets in the middle
  EXPECT_EQ(DecodeText("TWF"), "");
  EXPECT_EQ(DecodeText("\r\n \t"), "");
}

TEST(PacketCodec, RandomDataRoundTrips) {
  std::mt19937 random(1);
  for (size_t size : {0, 1, 2, 3, 56, 57, 58, 59, 113, 114, 115, 510, 511, 4096, 1 << 20}) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    std::string text = EncodeStream(bytes);
    EXPECT_EQ(DecodeText(text), bytes) << size;
    // The expected length is four characters per started packet plus two for each full
    // 76-character line. For example, 58 bytes give 80 characters plus one CRLF, which is 82.
    EXPECT_EQ(text.size(), (size + 2) / 3 * 4 + (size + 2) / 3 * 4 / 76 * 2) << size;
    // After the first 76 characters, each further break sits 78 characters on (76 plus the CRLF),
    // at 76, 154, 232 and so on.
    for (size_t at = 76; at < text.size(); at += 78) {
      ASSERT_EQ(text.substr(at, 2), "\r\n") << size << " at " << at;
    }
  }
}

}  // namespace
}  // namespace seal::engine
