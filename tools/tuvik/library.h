// OpenJPEG as tuvik uses it: its messages, its handles and file streams.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "handle.h"
#include "header_walk.h"

namespace tuvik {

// The library's last error message.
struct CodecMessages {
  std::string last;
};

// One sample of a tile the library decodes (opj_decode_tile_data), stored in
// the fewest bytes its precision needs (three taken as four).
inline size_t DecodedSampleBytes(uint32_t prec) { return prec <= 8 ? 1 : prec <= 16 ? 2 : 4; }

using CodecPtr = Handle<opj_codec_t, opj_destroy_codec>;
using StreamPtr = Handle<opj_stream_t, opj_stream_destroy>;
using ImagePtr = Handle<opj_image_t, opj_image_destroy>;

// A file stream for the encoder whose failed writes are reported as such:
// the library's own file stream retries a short write for ever, so a full
// disk would hang the codec and Pellmar waiting for it.
class OutputStream {
 public:
  // Writes to path; messages name the file as name.
  OutputStream(const std::string& path, const std::string& name);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  opj_stream_t* Stream() const { return FStream.get(); }
  void ThrowIfWriteFailed() const;
  // Closes the file; the first write error, or the close's, is reported.
  void Close();

 private:
  static OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T size, void* self);
  static OPJ_OFF_T Skip(OPJ_OFF_T count, void* self);
  static OPJ_BOOL Seek(OPJ_OFF_T position, void* self);

  FILE* FFile;
  std::string FPath;
  StreamPtr FStream;
  int FError = 0;
};

// A file's first bytes as a stream for the decoder, with an end marker
// after them where asked for: a file whose tiles are proven all there but
// that lacks its end marker is given one, which the library needs to finish.
// Patched bytes stand in for the file's where the library would misread
// them as they stand.
class InputStream {
 public:
  InputStream(const std::string& path, uint64_t bytes, bool endSupplied, const std::vector<Patch>& patches);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  opj_stream_t* Stream() const { return FStream.get(); }

 private:
  static OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T size, void* self);
  static OPJ_OFF_T Skip(OPJ_OFF_T count, void* self);
  static OPJ_BOOL Seek(OPJ_OFF_T position, void* self);

  int FFd;
  uint64_t FFileBytes, FSize;
  const std::vector<Patch>& FPatches;
  uint64_t FAt = 0;
  StreamPtr FStream;
};

// Sets flush-to-zero and denormals-are-zero in the calling thread, for
// itself and for every thread it starts from then on.
void KeepDenormalsOut();

// A codec whose errors go to messages, and whose warnings and information
// are left out.
CodecPtr MakeCodec(bool compress, OPJ_CODEC_FORMAT format, CodecMessages& messages);

// Memory was short only where an allocation failed, which the allocator's
// errno tells whatever the library says: it says "memory" also of checks of
// its own (a size that overflows, an empty buffer it will not allocate).
// Where the library says nothing, why is told in our own words.
[[noreturn]] void CodecFailure(const std::string& what, const std::string& why, const CodecMessages& messages);

}  // namespace tuvik
