/*
 * Adapts OpenJPEG to tuvik's files and messages. OutputStream gives the encoder a stream over a
 * FILE whose Write keeps the first errno, so ThrowIfWriteFailed and Close can report it.
 * InputStream gives the decoder a stream over a descriptor read with pread at the position FAt,
 * which the callbacks keep. Each read has the given patches laid over it, and an FF D9 end marker
 * follows the file's bytes where asked. MakeCodec routes the library's errors into a
 * CodecMessages, which CodecFailure reports, and clears errno first so that a later ENOMEM belongs
 * to the codec.
 */
#include "library.h"

#include <unistd.h>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "failure.h"
#include "files.h"

namespace tuvik {
namespace {

// Only the latest error is kept, with trailing newlines and carriage returns removed so it can end
// a Failure's message.
void OnError(const char* message, void* data) {
  std::string& last = static_cast<CodecMessages*>(data)->last;
  last = message;
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
}
void OnQuiet(const char*, void*) {}

}  // namespace

OutputStream::OutputStream(const std::string& path, const std::string& name)
    : FFile(std::fopen(path.c_str(), "wb")), FPath(name) {
  if (!FFile) throw Failure("cannot create \"" + name + "\": " + std::strerror(errno));
  FStream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!FStream) throw std::bad_alloc();
  // Each callback casts its self argument back to this object, so the object must outlive FStream.
  opj_stream_set_user_data(FStream.get(), this, nullptr);
  opj_stream_set_write_function(FStream.get(), Write);
  opj_stream_set_skip_function(FStream.get(), Skip);
  opj_stream_set_seek_function(FStream.get(), Seek);
}

OutputStream::~OutputStream() {
  // The stream is destroyed before the file is closed, so no callback can reach a closed FILE.
  FStream.reset();
  if (FFile) std::fclose(FFile);
}

void OutputStream::ThrowIfWriteFailed() const {
  if (FError != 0) throw Failure("cannot write \"" + FPath + "\": " + std::strerror(FError));
}

void OutputStream::Close() {
  FStream.reset();
  // The exchange leaves FFile null, so the destructor does not close the file a second time, even
  // when this throws.
  const bool closed = std::fclose(std::exchange(FFile, nullptr)) == 0;
  if (FError != 0 || !closed)
    throw Failure("cannot write \"" + FPath + "\": " + std::strerror(FError != 0 ? FError : errno));
}

OPJ_SIZE_T OutputStream::Write(void* buffer, OPJ_SIZE_T size, void* self) {
  auto* s = static_cast<OutputStream*>(self);
  if (std::fwrite(buffer, 1, size, s->FFile) == size) return size;
  // A short fwrite may leave errno at 0, so EIO keeps FError nonzero; returning (OPJ_SIZE_T)-1
  // tells the library that the write failed.
  s->FError = errno != 0 ? errno : EIO;
  return static_cast<OPJ_SIZE_T>(-1);
}

OPJ_OFF_T OutputStream::Skip(OPJ_OFF_T count, void* self) {
  auto* s = static_cast<OutputStream*>(self);
  return fseeko(s->FFile, count, SEEK_CUR) == 0 ? count : -1;
}

OPJ_BOOL OutputStream::Seek(OPJ_OFF_T position, void* self) {
  auto* s = static_cast<OutputStream*>(self);
  return fseeko(s->FFile, position, SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
}

InputStream::InputStream(const std::string& path, uint64_t bytes, bool endSupplied, const std::vector<Patch>& patches)
    : FFd(OpenRegularFile(path)), FFileBytes(bytes), FSize(bytes + (endSupplied ? 2 : 0)), FPatches(patches) {
  FStream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!FStream) {
    close(FFd);
    throw std::bad_alloc();
  }
  opj_stream_set_user_data(FStream.get(), this, nullptr);
  // The declared length is FSize, so the library takes the supplied marker as part of the file.
  opj_stream_set_user_data_length(FStream.get(), FSize);
  opj_stream_set_read_function(FStream.get(), Read);
  opj_stream_set_skip_function(FStream.get(), Skip);
  opj_stream_set_seek_function(FStream.get(), Seek);
}

InputStream::~InputStream() {
  FStream.reset();
  close(FFd);
}

OPJ_SIZE_T InputStream::Read(void* buffer, OPJ_SIZE_T size, void* self) {
  auto* s = static_cast<InputStream*>(self);
  // At or past FSize, which includes any supplied marker, -1 tells the library there is nothing
  // more.
  if (s->FAt >= s->FSize) return static_cast<OPJ_SIZE_T>(-1);
  auto* out = static_cast<unsigned char*>(buffer);
  size = static_cast<OPJ_SIZE_T>(std::min<uint64_t>(size, s->FSize - s->FAt));
  OPJ_SIZE_T done = 0;
  // pread at FAt keeps no file offset, so Skip and Seek need only move FAt; interrupted reads are
  // retried.
  while (done < size && s->FAt < s->FFileBytes) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, s->FFileBytes - s->FAt));
    const ssize_t n = pread(s->FFd, out + done, want, static_cast<off_t>(s->FAt));
    if (n < 0 && errno == EINTR) continue;
    // On a read error or an early end, what was read so far is returned, or failure if nothing
    // was.
    if (n <= 0) return done > 0 ? done : static_cast<OPJ_SIZE_T>(-1);
    done += static_cast<OPJ_SIZE_T>(n);
    s->FAt += static_cast<uint64_t>(n);
  }
  // from is where this read began. Each patch overlapping [from, FAt) is copied over the file's
  // bytes. Example: a 4-byte patch at 100 and a read of 98..102 give start 100 and end 102, so its
  // first two bytes go to out[2].
  const uint64_t from = s->FAt - done;
  for (const Patch& p : s->FPatches) {
    const uint64_t start = std::max(p.at, from), end = std::min(p.at + p.bytes.size(), s->FAt);
    if (start < end) std::memcpy(out + (start - from), p.bytes.data() + (start - p.at), end - start);
  }
  static const unsigned char End[2] = {0xFF, 0xD9};
  // Positions from FFileBytes on take the marker's bytes; FAt - FFileBytes stays 0 or 1 because
  // size was capped at FSize.
  for (; done < size; ++done, ++s->FAt) out[done] = End[s->FAt - s->FFileBytes];
  return done;
}

OPJ_OFF_T InputStream::Skip(OPJ_OFF_T count, void* self) {
  auto* s = static_cast<InputStream*>(self);
  // Moving before the start is refused, but moving past FSize is allowed, and the next Read then
  // reports the end.
  if (count < 0 && static_cast<uint64_t>(-count) > s->FAt) return -1;
  s->FAt = count < 0 ? s->FAt - static_cast<uint64_t>(-count) : s->FAt + static_cast<uint64_t>(count);
  return count;
}

OPJ_BOOL InputStream::Seek(OPJ_OFF_T position, void* self) {
  if (position < 0) return OPJ_FALSE;
  static_cast<InputStream*>(self)->FAt = static_cast<uint64_t>(position);
  return OPJ_TRUE;
}

void KeepDenormalsOut() {
#if defined(__SSE__) || defined(__x86_64__)
  // Flush-to-zero (bit 15) and denormals-are-zero (bit 6). On Linux a new
  // thread starts with its creator's MXCSR, so the library's threads take
  // it too.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
#endif
}

// Errors overwrite messages.last through a stored pointer, so messages must outlive the codec;
// warnings and information are dropped.
CodecPtr MakeCodec(bool compress, OPJ_CODEC_FORMAT format, CodecMessages& messages) {
  CodecPtr codec(compress ? opj_create_compress(format) : opj_create_decompress(format));
  if (!codec) throw Failure("cannot create the JPEG 2000 codec");
  opj_set_error_handler(codec.get(), OnError, &messages);
  opj_set_warning_handler(codec.get(), OnQuiet, nullptr);
  opj_set_info_handler(codec.get(), OnQuiet, nullptr);
  errno = 0;  // an ENOMEM from here on is one of the library's allocations that failed
  return codec;
}

[[noreturn]] void CodecFailure(const std::string& what, const std::string& why, const CodecMessages& messages) {
  // An ENOMEM raised since MakeCodec cleared errno becomes bad_alloc whatever the message says;
  // otherwise the library's last error is preferred over why.
  if (errno == ENOMEM) throw std::bad_alloc();
  throw Failure(what + ": " + (messages.last.empty() ? why : messages.last));
}

}  // namespace tuvik
