// UnZip.dll: unpacks the seal pictures the seal server sends packed.
#include <objbase.h>
#include <windows.h>
#include <zlib.h>

#include <cstring>
#include <string>

namespace {
// Pictures are small; anything larger is a hostile or broken stream.
constexpr size_t kLimit = 64u * 1024 * 1024;
}  // namespace

// ZEPUnzipContent(data, length, out, outLength): data is one zlib stream (RFC 1950) of length
// bytes. On success *out is a buffer from CoTaskMemAlloc holding the *outLength unpacked bytes
// (the caller frees it with CoTaskMemFree: this DLL may be unloaded right after the call) and
// the result is 0. Results: 1 a null or negative argument; 2 not a complete zlib stream;
// 3 more than 64 MiB unpacked; 4 out of memory. On failure *out is null and *outLength 0.
extern "C" int __stdcall ZEPUnzipContent(const unsigned char* data, int length, unsigned char** out,
                                         int* outLength) {
  if (!out || !outLength) return 1;
  *out = nullptr;
  *outLength = 0;
  if (!data || length < 0) return 1;
  try {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return 4;
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(length);
    std::string unpacked;
    unsigned char chunk[16384];
    int status = Z_OK;
    bool tooLarge = false;
    while (status == Z_OK) {
      stream.next_out = chunk;
      stream.avail_out = sizeof chunk;
      status = inflate(&stream, Z_NO_FLUSH);
      unpacked.append(reinterpret_cast<char*>(chunk), sizeof chunk - stream.avail_out);
      if (unpacked.size() > kLimit) {
        tooLarge = true;
        break;
      }
      // No progress with input left means a truncated stream.
      if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;
    }
    inflateEnd(&stream);
    if (tooLarge) return 3;
    if (status != Z_STREAM_END) return 2;
    auto* buffer =
        static_cast<unsigned char*>(CoTaskMemAlloc(unpacked.empty() ? 1 : unpacked.size()));
    if (!buffer) return 4;
    std::memcpy(buffer, unpacked.data(), unpacked.size());
    *out = buffer;
    *outLength = static_cast<int>(unpacked.size());
    return 0;
  } catch (...) {
    return 4;
  }
}
