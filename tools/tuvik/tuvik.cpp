// tuvik: the command-line JPEG 2000 codec Pellmar starts once per image.
// Converts a 24-bit or 8-bit .bmp into a .jp2 and a .jp2 back into a .bmp,
// on OpenJPEG. Every failure prints one line on standard error and exits
// non-zero; the output file appears only when it is complete. A file shown
// otherwise than it describes, its colour profile ignored, with components
// left out that may be colours, or with packets its progression changes
// leave out, gets one warning line and exit status 0.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openjpeg.h>

#include "colour.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bmp.h"
#include "budget.h"
#include "codestream.h"
#include "handle.h"
#include "memory_left.h"
#include "tile_setup.h"
#include "time_limit.h"

namespace {

using tuvik::BitmapReader;
using tuvik::BitmapWriter;

const char* const Usage =
    "usage: tuvik -i INPUT -o OUTPUT [options]\n"
    "\n"
    "  .bmp -> .jp2 when OUTPUT ends in .jp2; .jp2 -> .bmp when it ends in .bmp.\n"
    "  Input bitmaps: 24-bit, and 8-bit palettized (uncompressed or RLE).\n"
    "  A grey .jp2 becomes an 8-bit grey bitmap, any other a 24-bit bitmap in\n"
    "  sRGB; alpha is dropped. Without a colour box, components that make no\n"
    "  colours show the first in grey, with a warning.\n"
    "\n"
    "options for .bmp -> .jp2:\n"
    "  -mct +|-                  multi-component transform on colour images (+)\n"
    "  -wt wt53|wt97             reversible 5/3 or irreversible 9/7 wavelet (wt53)\n"
    "  -wlev N                   maximum number of wavelet levels (5); an image\n"
    "                            too small for N gets as many as it allows\n"
    "  -ratio R                  compression ratio, 0 for lossless (0); lossless\n"
    "                            needs wt53; a ratio up to 1 keeps every bit the\n"
    "                            wavelet allows\n"
    "  -gray auto|force|never    8-bit palettized input: auto codes one grey\n"
    "                            component when the palette is the grey ramp,\n"
    "                            force always codes grey, never codes colour (auto)\n"
    "  -dquant D                 base step of derived quantization, D >= 0;\n"
    "                            accepted but not honoured: OpenJPEG derives its\n"
    "                            own step sizes and offers no way to set them\n"
    "options for both directions:\n"
    "  -linf +|-                 accepted; has no effect\n"
    "Numbers may use '.' or ',' as the decimal separator.\n";

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------- options

enum class Gray { Auto, Force, Never };

struct Options {
  std::string input, output;
  bool mct = true;
  bool wt97 = false;
  int wlev = 5;
  double ratio = 0.0;
  Gray gray = Gray::Auto;
  double dquant = 0.0;
  bool codingOptionGiven = false;
};

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

double ParseNumber(const std::string& option, std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  char* end = nullptr;
  errno = 0;
  const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value))
    throw Failure(option + " needs a number, not \"" + text + "\"");
  return value;
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  bool haveInput = false, haveOutput = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) throw Failure(option + " needs a value");
    const std::string value = argv[i + 1];
    if (option == "-i") {
      o.input = value;
      haveInput = true;
    } else if (option == "-o") {
      o.output = value;
      haveOutput = true;
    } else if (option == "-linf") {
      if (value != "-" && value != "+") throw Failure("-linf takes + or -");
    } else {
      o.codingOptionGiven = true;
      if (option == "-mct") {
        if (value != "+" && value != "-") throw Failure("-mct takes + or -");
        o.mct = value == "+";
      } else if (option == "-wt") {
        if (value != "wt53" && value != "wt97") throw Failure("-wt takes wt53 or wt97");
        o.wt97 = value == "wt97";
      } else if (option == "-wlev") {
        char* end = nullptr;
        errno = 0;
        const long levels = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno == ERANGE || levels < 0 || levels > INT32_MAX)
          throw Failure("-wlev needs a whole number from 0, not \"" + value + "\"");
        o.wlev = static_cast<int>(levels);
      } else if (option == "-ratio") {
        o.ratio = ParseNumber(option, value);
        if (o.ratio < 0.0 || o.ratio > 100.0) throw Failure("-ratio must lie from 0 to 100");
      } else if (option == "-gray") {
        if (value == "auto") o.gray = Gray::Auto;
        else if (value == "force") o.gray = Gray::Force;
        else if (value == "never") o.gray = Gray::Never;
        else throw Failure("-gray takes auto, force or never");
      } else if (option == "-dquant") {
        o.dquant = ParseNumber(option, value);
        if (o.dquant < 0.0) throw Failure("-dquant must not be negative");
      } else {
        throw Failure("unknown option \"" + option + "\"");
      }
    }
  }
  if (!haveInput || !haveOutput) throw Failure("both -i INPUT and -o OUTPUT are needed");
  return o;
}

// ---------------------------------------------------------------- files

// Opens a regular file for reading; a FIFO or device is refused unopened.
int OpenRegularFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) throw Failure("cannot open \"" + path + "\": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw Failure("\"" + path + "\" is not a regular file");
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Failure("cannot open \"" + path + "\": " + std::strerror(errno));
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw Failure("\"" + path + "\" is not a regular file");
  }
  return fd;
}

std::vector<unsigned char> ReadStart(const std::string& path, size_t count) {
  const int fd = OpenRegularFile(path);
  std::vector<unsigned char> bytes(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, bytes.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  bytes.resize(done);
  return bytes;
}

// The output is written to a file without a name in its folder where the
// file system offers one, so a codec killed while writing leaves nothing
// behind; elsewhere under a temporary name beside it. Once complete it gets
// that temporary name and is renamed into place, so no half-written output
// is ever seen. The temporary name is short: one built on a long output name
// could exceed the longest name the file system allows.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& output)
      : FOutput(output), FFolder(output.substr(0, output.rfind('/') + 1)) {
    FUnnamed = open(FFolder.empty() ? "." : FFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (FUnnamed >= 0) {
      FPath = "/proc/self/fd/" + std::to_string(FUnnamed);
      if (access(FPath.c_str(), W_OK) == 0) return;
      close(FUnnamed);
      FUnnamed = -1;
    }
    CreateTemp();
    const mode_t mask = umask(0);
    umask(mask);
    chmod(FPath.c_str(), 0666 & ~mask);
  }
  ~PendingOutput() {
    if (FNamed && !FDone) unlink(FPath.c_str());
    tuvik::RemoveAtTimeLimit(nullptr);
    if (FUnnamed >= 0) close(FUnnamed);
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& Path() const { return FPath; }
  void Commit() {
    // Linking cannot replace an output that exists: a free name first.
    for (int tries = 0; FUnnamed >= 0; ++tries) {
      const std::string unnamed = FPath;
      CreateTemp();
      unlink(FPath.c_str());
      FNamed = false;
      if (linkat(AT_FDCWD, unnamed.c_str(), AT_FDCWD, FPath.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        FNamed = true;
        break;
      }
      if (errno != EEXIST || tries == 100) Fail(errno);
      FPath = unnamed;
    }
    if (rename(FPath.c_str(), FOutput.c_str()) != 0) Fail(errno);
    tuvik::RemoveAtTimeLimit(nullptr);
    FDone = true;
  }

 private:
  [[noreturn]] void Fail(int error) const {
    throw Failure("cannot create \"" + FOutput + "\": " + std::strerror(error));
  }
  void CreateTemp() {
    const tuvik::HoldTimeLimit hold;
    tuvik::RemoveAtTimeLimit(nullptr);
    FPath = FFolder + ".tuvik-XXXXXX";
    const int fd = mkstemp(FPath.data());
    if (fd < 0) Fail(errno);
    close(fd);
    FNamed = true;
    tuvik::RemoveAtTimeLimit(FPath.c_str());
  }

  std::string FOutput;
  std::string FFolder;
  std::string FPath;
  int FUnnamed = -1;    // the file without a name, while there is one
  bool FNamed = false;  // FPath is a name of ours, removed unless committed
  bool FDone = false;
};

// ---------------------------------------------------------------- pixels

bool IsGreyRamp(const std::vector<tuvik::Rgb>& palette) {
  for (size_t i = 0; i < palette.size(); ++i)
    if (palette[i] != tuvik::Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}) return false;
  return true;
}

uint8_t Luma(const tuvik::Rgb& c) { return static_cast<uint8_t>((299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000); }

// The samples each plane gets for each index of an 8-bit bitmap: one plane
// of grey or three of colour. Indices past the palette are black.
std::vector<std::array<uint8_t, 256>> PaletteLookup(const std::vector<tuvik::Rgb>& palette, Gray gray) {
  const bool ramp = IsGreyRamp(palette);
  const bool grey = gray == Gray::Force || (gray == Gray::Auto && ramp);
  std::vector<std::array<uint8_t, 256>> lookup(grey ? 1 : 3);
  for (size_t i = 0; i < 256; ++i) {
    const tuvik::Rgb c = i < palette.size() ? palette[i] : tuvik::Rgb{0, 0, 0};
    if (grey) {
      lookup[0][i] = Luma(c);  // a ramp's own value: the weights add up to 1000
    } else {
      for (size_t p = 0; p < 3; ++p) lookup[p][i] = c[p];
    }
  }
  return lookup;
}

// ---------------------------------------------------------------- OpenJPEG

struct CodecMessages {
  std::string last;
};

void OnError(const char* message, void* data) {
  std::string& last = static_cast<CodecMessages*>(data)->last;
  last = message;
  while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
}
void OnQuiet(const char*, void*) {}

using CodecPtr = tuvik::Handle<opj_codec_t, opj_destroy_codec>;
using StreamPtr = tuvik::Handle<opj_stream_t, opj_stream_destroy>;
using ImagePtr = tuvik::Handle<opj_image_t, opj_image_destroy>;

// A file stream for the encoder whose failed writes are reported as such:
// the library's own file stream retries a short write for ever, so a full
// disk would hang the codec and Pellmar waiting for it.
class OutputStream {
 public:
  // Writes to path; messages name the file as name.
  OutputStream(const std::string& path, const std::string& name)
      : FFile(std::fopen(path.c_str(), "wb")), FPath(name) {
    if (!FFile) throw Failure("cannot create \"" + name + "\": " + std::strerror(errno));
    FStream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
    if (!FStream) throw std::bad_alloc();
    opj_stream_set_user_data(FStream.get(), this, nullptr);
    opj_stream_set_write_function(FStream.get(), Write);
    opj_stream_set_skip_function(FStream.get(), Skip);
    opj_stream_set_seek_function(FStream.get(), Seek);
  }
  ~OutputStream() {
    FStream.reset();
    if (FFile) std::fclose(FFile);
  }
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  opj_stream_t* Stream() const { return FStream.get(); }
  void ThrowIfWriteFailed() const {
    if (FError != 0) throw Failure("cannot write \"" + FPath + "\": " + std::strerror(FError));
  }
  // Closes the file; the first write error, or the close's, is reported.
  void Close() {
    FStream.reset();
    const bool closed = std::fclose(std::exchange(FFile, nullptr)) == 0;
    if (FError != 0 || !closed)
      throw Failure("cannot write \"" + FPath + "\": " + std::strerror(FError != 0 ? FError : errno));
  }

 private:
  static OPJ_SIZE_T Write(void* buffer, OPJ_SIZE_T size, void* self) {
    auto* s = static_cast<OutputStream*>(self);
    if (std::fwrite(buffer, 1, size, s->FFile) == size) return size;
    s->FError = errno != 0 ? errno : EIO;
    return static_cast<OPJ_SIZE_T>(-1);
  }
  static OPJ_OFF_T Skip(OPJ_OFF_T count, void* self) {
    auto* s = static_cast<OutputStream*>(self);
    return fseeko(s->FFile, count, SEEK_CUR) == 0 ? count : -1;
  }
  static OPJ_BOOL Seek(OPJ_OFF_T position, void* self) {
    auto* s = static_cast<OutputStream*>(self);
    return fseeko(s->FFile, position, SEEK_SET) == 0 ? OPJ_TRUE : OPJ_FALSE;
  }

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
  InputStream(const std::string& path, uint64_t bytes, bool endSupplied, const std::vector<tuvik::Patch>& patches)
      : FFd(OpenRegularFile(path)), FFileBytes(bytes), FSize(bytes + (endSupplied ? 2 : 0)), FPatches(patches) {
    FStream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!FStream) {
      close(FFd);
      throw std::bad_alloc();
    }
    opj_stream_set_user_data(FStream.get(), this, nullptr);
    opj_stream_set_user_data_length(FStream.get(), FSize);
    opj_stream_set_read_function(FStream.get(), Read);
    opj_stream_set_skip_function(FStream.get(), Skip);
    opj_stream_set_seek_function(FStream.get(), Seek);
  }
  ~InputStream() {
    FStream.reset();
    close(FFd);
  }
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  opj_stream_t* Stream() const { return FStream.get(); }

 private:
  static OPJ_SIZE_T Read(void* buffer, OPJ_SIZE_T size, void* self) {
    auto* s = static_cast<InputStream*>(self);
    if (s->FAt >= s->FSize) return static_cast<OPJ_SIZE_T>(-1);
    auto* out = static_cast<unsigned char*>(buffer);
    size = static_cast<OPJ_SIZE_T>(std::min<uint64_t>(size, s->FSize - s->FAt));
    OPJ_SIZE_T done = 0;
    while (done < size && s->FAt < s->FFileBytes) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, s->FFileBytes - s->FAt));
      const ssize_t n = pread(s->FFd, out + done, want, static_cast<off_t>(s->FAt));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return done > 0 ? done : static_cast<OPJ_SIZE_T>(-1);
      done += static_cast<OPJ_SIZE_T>(n);
      s->FAt += static_cast<uint64_t>(n);
    }
    const uint64_t from = s->FAt - done;
    for (const tuvik::Patch& p : s->FPatches) {
      const uint64_t start = std::max(p.at, from), end = std::min(p.at + p.bytes.size(), s->FAt);
      if (start < end) std::memcpy(out + (start - from), p.bytes.data() + (start - p.at), end - start);
    }
    static const unsigned char End[2] = {0xFF, 0xD9};
    for (; done < size; ++done, ++s->FAt) out[done] = End[s->FAt - s->FFileBytes];
    return done;
  }
  static OPJ_OFF_T Skip(OPJ_OFF_T count, void* self) {
    auto* s = static_cast<InputStream*>(self);
    if (count < 0 && static_cast<uint64_t>(-count) > s->FAt) return -1;
    s->FAt = count < 0 ? s->FAt - static_cast<uint64_t>(-count) : s->FAt + static_cast<uint64_t>(count);
    return count;
  }
  static OPJ_BOOL Seek(OPJ_OFF_T position, void* self) {
    if (position < 0) return OPJ_FALSE;
    static_cast<InputStream*>(self)->FAt = static_cast<uint64_t>(position);
    return OPJ_TRUE;
  }

  int FFd;
  uint64_t FFileBytes, FSize;
  const std::vector<tuvik::Patch>& FPatches;
  uint64_t FAt = 0;
  StreamPtr FStream;
};

CodecPtr MakeCodec(bool compress, OPJ_CODEC_FORMAT format, CodecMessages& messages) {
  CodecPtr codec(compress ? opj_create_compress(format) : opj_create_decompress(format));
  if (!codec) throw Failure("cannot create the JPEG 2000 codec");
  opj_set_error_handler(codec.get(), OnError, &messages);
  opj_set_warning_handler(codec.get(), OnQuiet, nullptr);
  opj_set_info_handler(codec.get(), OnQuiet, nullptr);
  errno = 0;  // an ENOMEM from here on is one of the library's allocations that failed
  return codec;
}

// Memory was short only where an allocation failed, which the allocator's
// errno tells whatever the library says: it says "memory" also of checks of
// its own (a size that overflows, an empty buffer it will not allocate).
// Where the library says nothing, why is told in our own words.
[[noreturn]] void CodecFailure(const std::string& what, const std::string& why, const CodecMessages& messages) {
  if (errno == ENOMEM) throw std::bad_alloc();
  throw Failure(what + ": " + (messages.last.empty() ? why : messages.last));
}

// The most wavelet levels an image of this size allows: the smallest band
// must keep at least one sample in each direction.
int MaxLevels(int width, int height) {
  int levels = 0;
  for (int side = std::min(width, height); side > 1 && levels < OPJ_J2K_MAXRLVLS - 1; side >>= 1) ++levels;
  return levels;
}

// Images are coded in tiles of this side at most: a tile's samples and
// code-blocks are all the codec holds at once, whatever the image's size.
constexpr int TileSide = 1024;

void Encode(const Options& o) {
  BitmapReader bitmap(o.input, [](const tuvik::BitmapInfo& header) {
    tuvik::RequireMemory(tuvik::EncodeBytes(header, TileSide));
  });
  const tuvik::BitmapInfo& info = bitmap.Info();
  const int width = info.width, height = info.height;
  const std::vector<std::array<uint8_t, 256>> lookup =
      info.bits == 8 ? PaletteLookup(info.palette, o.gray) : std::vector<std::array<uint8_t, 256>>{};
  const OPJ_UINT32 numComps = info.bits == 8 ? static_cast<OPJ_UINT32>(lookup.size()) : 3;
  const int tileWidth = std::min(TileSide, width), tileHeight = std::min(TileSide, height);

  std::vector<opj_image_cmptparm_t> params(numComps);
  for (auto& p : params) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(width);
    p.h = static_cast<OPJ_UINT32>(height);
    p.prec = 8;
  }
  ImagePtr image(
      opj_image_tile_create(numComps, params.data(), numComps == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) throw std::bad_alloc();
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = o.ratio > 1.0 ? static_cast<float>(o.ratio) : 0.0f;
  parameters.cp_disto_alloc = 1;
  parameters.irreversible = o.wt97 ? 1 : 0;
  parameters.numresolution = std::min(o.wlev, MaxLevels(tileWidth, tileHeight)) + 1;
  parameters.tcp_mct = (numComps == 3 && o.mct) ? 1 : 0;
  parameters.tile_size_on = OPJ_TRUE;
  parameters.cp_tdx = tileWidth;
  parameters.cp_tdy = tileHeight;

  CodecMessages messages;
  CodecPtr codec = MakeCodec(true, OPJ_CODEC_JP2, messages);
  if (!opj_setup_encoder(codec.get(), &parameters, image.get()))
    CodecFailure("cannot set up the encoder", "the library refused its parameters", messages);

  PendingOutput pending(o.output);
  OutputStream stream(pending.Path(), o.output);
  auto fail = [&] {
    stream.ThrowIfWriteFailed();
    CodecFailure("cannot encode \"" + o.input + "\"", "the library could not code it", messages);
  };
  if (!opj_start_compress(codec.get(), image.get(), stream.Stream())) fail();

  // One tile's planes, one after the other, 8 bits a sample, and a strip of
  // its pixels as the bitmap has them, ReadSamples or a row.
  std::vector<uint8_t> tile(numComps * static_cast<size_t>(tileWidth) * static_cast<size_t>(tileHeight));
  const size_t pixelBytes = static_cast<size_t>(info.bits / 8);
  std::vector<uint8_t> strip(pixelBytes * std::max<size_t>(tileWidth, tuvik::ReadSamples));
  OPJ_UINT32 index = 0;
  for (int top = 0; top < height; top += tileHeight) {
    for (int left = 0; left < width; left += tileWidth, ++index) {
      const size_t w = static_cast<size_t>(std::min(tileWidth, width - left));
      const size_t h = static_cast<size_t>(std::min(tileHeight, height - top));
      const size_t area = w * h, stripRows = std::max<size_t>(1, tuvik::ReadSamples / w);
      for (size_t y = 0; y < h; ++y) {
        if (y % stripRows == 0)
          bitmap.ReadRows(top + static_cast<int>(y), static_cast<int>(std::min(stripRows, h - y)), left,
                          static_cast<int>(w), strip.data(), pixelBytes * w);
        const uint8_t* row = strip.data() + (y % stripRows) * pixelBytes * w;
        uint8_t* out = tile.data() + y * w;
        if (info.bits == 8) {
          for (size_t p = 0; p < numComps; ++p)
            for (size_t x = 0; x < w; ++x) out[p * area + x] = lookup[p][row[x]];
        } else {  // blue, green, red
          for (size_t x = 0; x < w; ++x)
            for (size_t p = 0; p < 3; ++p) out[p * area + x] = row[3 * x + 2 - p];
        }
      }
      if (!opj_write_tile(codec.get(), index, tile.data(), static_cast<OPJ_UINT32>(numComps * area), stream.Stream()))
        fail();
    }
  }
  if (!opj_end_compress(codec.get(), stream.Stream())) fail();
  stream.Close();
  pending.Commit();
}

OPJ_CODEC_FORMAT DetectFormat(const std::string& path) {
  static const unsigned char jp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const unsigned char codestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const std::vector<unsigned char> start = ReadStart(path, 12);
  if (start.size() == 12 && std::equal(start.begin(), start.end(), jp2Signature)) return OPJ_CODEC_JP2;
  if (start.size() >= 4 && std::equal(start.begin(), start.begin() + 4, codestream)) return OPJ_CODEC_J2K;
  throw Failure("\"" + path + "\" is not a JPEG 2000 file");
}

// One sample of a decoded tile, stored in the fewest bytes its precision
// needs (three taken as four).
size_t TileSampleBytes(const opj_image_comp_t& comp) { return comp.prec <= 8 ? 1 : comp.prec <= 16 ? 2 : 4; }

OPJ_INT32 TileSample(const uint8_t* data, size_t at, const opj_image_comp_t& comp) {
  switch (TileSampleBytes(comp)) {
    case 1:
      return comp.sgnd ? OPJ_INT32{static_cast<int8_t>(data[at])} : OPJ_INT32{data[at]};
    case 2: {
      uint16_t v;
      std::memcpy(&v, data + 2 * at, 2);
      return comp.sgnd ? OPJ_INT32{static_cast<int16_t>(v)} : OPJ_INT32{v};
    }
    default: {
      OPJ_INT32 v;
      std::memcpy(&v, data + 4 * at, 4);
      return v;
    }
  }
}

// The colour space of a JP2 file whose tiles can be converted one by one:
// no palette or channel definitions, which the library applies to a whole
// decoded image only, and colours given as sRGB or grey, which a tile's
// header tells nothing of. Nothing for any other file.
std::optional<OPJ_COLOR_SPACE> TileWiseColourSpace(const tuvik::Codestream& jp2) {
  if (jp2.wholeColours) return std::nullopt;
  return jp2.enumeratedColours == 16   ? OPJ_CLRSPC_SRGB
         : jp2.enumeratedColours == 17 ? OPJ_CLRSPC_GRAY
                                       : OPJ_CLRSPC_UNSPECIFIED;
}

// Rows of a decoded tile as an image of their own area, for the colour
// conversion: the header's description with those rows' samples. No
// component is subsampled here, so each holds the tile's size; converting a
// few rows at a time keeps a tile as large as the image from being held
// twice more.
class TileRows {
 public:
  TileRows(const opj_image_t& header, OPJ_COLOR_SPACE space, OPJ_INT32 x0, OPJ_INT32 y0, OPJ_INT32 x1, OPJ_INT32 y1,
           const uint8_t* data, OPJ_INT32 first, OPJ_INT32 count)
      : FImage(header), FComps(header.comps, header.comps + header.numcomps), FSamples(header.numcomps) {
    FImage.icc_profile_buf = nullptr;
    FImage.icc_profile_len = 0;
    FImage.color_space = space;
    FImage.x0 = static_cast<OPJ_UINT32>(x0);
    FImage.y0 = static_cast<OPJ_UINT32>(y0 + first);
    FImage.x1 = static_cast<OPJ_UINT32>(x1);
    FImage.y1 = static_cast<OPJ_UINT32>(y0 + first + count);
    FImage.comps = FComps.data();
    const size_t tileSamples = static_cast<size_t>(x1 - x0) * static_cast<size_t>(y1 - y0);
    const size_t skip = static_cast<size_t>(x1 - x0) * static_cast<size_t>(first);
    for (size_t c = 0; c < FComps.size(); ++c) {
      opj_image_comp_t& comp = FComps[c];
      comp.x0 = FImage.x0;
      comp.y0 = FImage.y0;
      comp.w = FImage.x1 - FImage.x0;
      comp.h = FImage.y1 - FImage.y0;
      FSamples[c].resize(size_t{comp.w} * comp.h);
      for (size_t i = 0; i < FSamples[c].size(); ++i) FSamples[c][i] = TileSample(data, skip + i, comp);
      comp.data = FSamples[c].data();
      data += TileSampleBytes(comp) * tileSamples;
    }
  }
  const opj_image_t& Image() const { return FImage; }

 private:
  opj_image_t FImage;
  std::vector<opj_image_comp_t> FComps;
  std::vector<std::vector<OPJ_INT32>> FSamples;
};

// A converted area into the bitmap at (left, top): blue, green, red. Its
// rows go to the writer a few at a time, as many as make WriteSamples.
void WritePicture(BitmapWriter& bitmap, const tuvik::Picture& picture, int left, int top) {
  const size_t planes = picture.planes.size(), width = static_cast<size_t>(picture.width);
  const int rows = static_cast<int>(std::clamp<size_t>(tuvik::WriteSamples / width, 1, size_t(picture.height)));
  std::vector<uint8_t> block(planes * width * static_cast<size_t>(rows));
  for (int y = 0; y < picture.height; y += rows) {
    const int count = std::min(rows, picture.height - y);
    const size_t start = static_cast<size_t>(y) * width, samples = static_cast<size_t>(count) * width;
    for (size_t p = 0; p < planes; ++p) {
      const uint8_t* plane = picture.planes[p].data() + start;
      for (size_t i = 0; i < samples; ++i) block[planes * i + planes - 1 - p] = plane[i];
    }
    bitmap.Write(top + y, left, picture.width, count, block.data(), planes * width);
  }
}

// Refuses, before it is decoded, a file whose picture cannot be written, with
// the line its conversion would end with: as ToDisplay, a colour channel
// deeper than it takes ("unusable components") or a side past a bitmap's
// ("an unusable size"), then the bitmap writer's limit. The picture is told
// from the headers as the library and ToDisplay will make it: a palette's
// channels, the channels its definitions leave colour, and the space of the
// first colour box (a bare codestream's as the library reads it; without
// one, the channels' grids tell). Only what is sure is refused: the picture
// is taken at its least where the headers leave it open (a colour profile
// may make it grey, definitions reorder the channels, the grid is the finest
// of the channels shown), and files whose colours ToDisplay refuses
// otherwise, or whose boxes the library may not take, are left to it.
void RefuseUnwritable(const tuvik::Codestream& cs, bool jp2, OPJ_COLOR_SPACE bareSpace, const std::string& input) {
  struct Channel {
    uint32_t prec, dx, dy;
    bool colour;
  };
  std::vector<Channel> channels;
  for (const tuvik::Component& k : cs.comps) channels.push_back({k.prec, k.dx, k.dy, true});
  if (!cs.paletteDepths.empty()) {
    if (cs.paletteSources.size() < cs.paletteDepths.size()) return;
    std::vector<Channel> mapped;
    for (size_t i = 0; i < cs.paletteDepths.size(); ++i) {
      if (cs.paletteSources[i] >= channels.size()) return;
      const Channel& index = channels[cs.paletteSources[i]];
      mapped.push_back({cs.paletteDepths[i], index.dx, index.dy, true});
    }
    channels = std::move(mapped);
  }
  std::vector<bool> defined(channels.size(), false);
  for (const auto& [channel, type, association] : cs.channelDefinitions) {
    if (channel >= channels.size() || defined[channel] || type > 2) return;
    defined[channel] = true;
    channels[channel].colour = type == 0;
  }
  const bool ordered = !cs.channelsDefined;
  std::vector<Channel> colour;
  std::copy_if(channels.begin(), channels.end(), std::back_inserter(colour), [](const Channel& c) { return c.colour; });

  // How many colour channels ToDisplay shows, and whether in three planes;
  // a profile shows one at least, perhaps as grey. Channels that describe
  // no colours are shown by their grids, in three planes where sure: where
  // the order is open, only if they all share one.
  const bool profile = jp2 && cs.coloursGiven && cs.firstColours == 0;
  const bool grey = jp2 ? cs.firstColours == 17 : bareSpace == OPJ_CLRSPC_GRAY;
  const bool cmyk = jp2 ? cs.firstColours == 12 : bareSpace == OPJ_CLRSPC_CMYK;
  const bool described = jp2 && cs.coloursGiven;
  size_t shown = 1;
  if (!profile) {
    if (jp2 && cs.firstColours == 14) {
      shown = 3;  // CIELab
    } else if (cmyk) {
      shown = 4;
    } else if (!grey && !described) {
      std::vector<std::array<uint32_t, 2>> grids;
      for (const Channel& c : colour) grids.push_back({c.dx, c.dy});
      const bool oneGrid = std::all_of(grids.begin(), grids.end(), [&](const auto& g) { return g == grids[0]; });
      if (ordered ? tuvik::ShowUndescribed(grids) != tuvik::Undescribed::Grey : oneGrid && grids.size() >= 3)
        shown = 3;
    } else if (!grey && colour.size() >= 3) {
      shown = 3;
    }
  }
  if (colour.size() < shown) return;
  const bool planes = !profile && shown > 1;

  const auto deep = [](const Channel& c) { return c.prec > 31; };
  const bool unusable =
      ordered ? std::any_of(colour.begin(), colour.begin() + static_cast<std::ptrdiff_t>(profile ? 1 : shown), deep)
              : std::all_of(colour.begin(), colour.end(), deep) ||
                    (!profile && shown == colour.size() && std::any_of(colour.begin(), colour.end(), deep));
  if (unusable) throw Failure("\"" + input + "\" has unusable components");

  // The picture's grid is that of the finest channel it shows: no coarser
  // than the first, or than the coarsest where the order is open. Any span
  // holds at least its length over the step of the grid's columns.
  uint64_t dx = colour.front().dx, dy = colour.front().dy;
  if (!ordered) {
    for (const Channel& c : colour) {
      dx = std::max<uint64_t>(dx, c.dx);
      dy = std::max<uint64_t>(dy, c.dy);
    }
  }
  const uint64_t width = (cs.x1 - cs.x0) / dx, height = (cs.y1 - cs.y0) / dy;
  if (width > INT32_MAX || height > INT32_MAX) throw Failure("\"" + input + "\" has an unusable size");
  tuvik::RequireBitmap(width, height, planes ? 24 : 8);
}

// Returns the warnings about the file for after the output is in place: a
// failure's line stays the only one.
std::vector<std::string> Decode(const Options& o) {
  const OPJ_CODEC_FORMAT format = DetectFormat(o.input);
#ifndef __SANITIZE_ADDRESS__
  {
    // Its headers, however many tiles and components they declare, take
    // time that follows its bytes, not the machine's memory.
    struct stat st {};
    const uint64_t bytes = stat(o.input.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    char took[160];
    std::snprintf(took, sizeof took, "reading its headers took longer than the %.3g seconds its %llu bytes allow",
                  tuvik::HeaderSeconds(bytes), static_cast<unsigned long long>(bytes));
    tuvik::LimitProcessorTime(tuvik::HeaderSeconds(bytes), "tuvik: cannot decode \"" + o.input + "\": " + took + "\n");
  }
#endif
  // The file as the library will read it, before it reads any: a tile cut
  // short would be shown black, and what the headers declare may outgrow
  // the machine, or the bytes that could carry it. Its colours decide the
  // path, and so the memory.
  const tuvik::Codestream codestream = tuvik::ReadCodestream(o.input, format == OPJ_CODEC_JP2);
  if (!codestream.unreadable.empty()) throw Failure("cannot read \"" + o.input + "\": " + codestream.unreadable);
  if (!codestream.damage.empty()) throw Failure("cannot decode \"" + o.input + "\": " + codestream.damage);
  const std::optional<OPJ_COLOR_SPACE> jp2Space =
      format == OPJ_CODEC_J2K ? std::nullopt : TileWiseColourSpace(codestream);
  const uint64_t memoryLeft = tuvik::MemoryLeft();
  const tuvik::Threads threads = tuvik::DecoderThreads(std::getenv("OPJ_NUM_THREADS"), opj_get_num_cpus());
  const tuvik::DecodeDemand demand =
      tuvik::Demand(codestream, format == OPJ_CODEC_J2K || jp2Space, threads, memoryLeft);
  if (demand.seconds > demand.allowed) {
    char declared[160];
    std::snprintf(declared, sizeof declared,
                  "its headers declare about %.3g seconds of decoding, more than the %.3g its %llu bytes and its "
                  "picture allow",
                  demand.seconds, demand.allowed, static_cast<unsigned long long>(codestream.fileBytes));
    throw Failure("cannot decode \"" + o.input + "\": " + declared);
  }
  // Narrow tiles write through rows held in memory where it is there, row
  // by row where it is not.
  const bool holdRows = demand.heldBytes > 0 && demand.bytes <= memoryLeft;
  const uint64_t needed = demand.bytes - (holdRows ? 0 : demand.heldBytes);
  if (needed > memoryLeft) throw std::bad_alloc();
  if (!codestream.unreadPackets.empty())
    throw Failure("cannot decode \"" + o.input + "\": " + codestream.unreadPackets);
  // The library starts its threads with the codec: they are told the count
  // the estimate counts, and their stacks, which it counts too, are taken
  // before the limits, within what they allow.
  [[maybe_unused]] const std::optional<uint64_t> held = tuvik::DataHeld();
  CodecMessages messages;
  CodecPtr codec = MakeCodec(false, format, messages);
  opj_codec_set_threads(codec.get(), static_cast<int>(threads.count));
  // What the packets declare, the headers do not show: from here on the
  // decoding's time and memory are bounded whatever it makes the decoder do.
#ifndef __SANITIZE_ADDRESS__  // whose shadow memory and speed pass such limits
  {
    const double seconds = tuvik::TimeLimit(demand.allowed);
    char took[160];
    std::snprintf(took, sizeof took,
                  "its decoding took longer than the %.3g seconds its %llu bytes and its picture allow", seconds,
                  static_cast<unsigned long long>(codestream.fileBytes));
    tuvik::LimitProcessorTime(seconds, "tuvik: cannot decode \"" + o.input + "\": " + took + "\n");
    tuvik::LimitData(tuvik::DataLimit(needed, codestream.fileBytes), held);
  }
#endif
  errno = 0;  // an ENOMEM from here on is one of the library's allocations that failed
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters))
    CodecFailure("cannot set up the decoder", "the library refused its parameters", messages);

  InputStream input(o.input, codestream.decodedBytes, codestream.endSupplied, codestream.patches);
  opj_stream_t* const stream = input.Stream();
  opj_image_t* raw = nullptr;
  if (!opj_read_header(stream, codec.get(), &raw))
    CodecFailure("cannot read \"" + o.input + "\"", "the library could not read its headers", messages);
  ImagePtr image(raw);
  // A bare codestream, or a .jp2 without a colour box, says nothing of its
  // colours: its components are shown as they are coded.
  const bool described = format == OPJ_CODEC_JP2 && codestream.coloursGiven;
  std::string warning;
  auto warnings = [&] {
    std::vector<std::string> all;
    if (!warning.empty()) all.push_back(warning);
    if (codestream.incompleteTiles > 0) all.push_back("\"" + o.input + "\": " + tuvik::IncompleteTiles(codestream));
    if (codestream.mayBeCut) all.push_back("\"" + o.input + "\": it has no end marker, so it may have been cut short");
    return all;
  };
  auto toDisplay = [&](const opj_image_t& area) {
    try {
      tuvik::Picture picture = tuvik::ToDisplay(area, described);
      if (warning.empty() && !picture.warning.empty()) warning = "\"" + o.input + "\": " + picture.warning;
      return picture;
    } catch (const tuvik::ColourError& e) {
      throw Failure("\"" + o.input + "\" " + e.what());
    }
  };
  auto decodeFailure = [&] {
    CodecFailure("cannot decode \"" + o.input + "\"", "the library could not decode its tiles", messages);
  };

  RefuseUnwritable(codestream, format == OPJ_CODEC_JP2, image->color_space, o.input);
  // Tile by tile, so memory follows the tile size, when every component
  // lies on the reference grid and the library has nothing to apply to the
  // whole image; otherwise the image is decoded whole.
  const std::optional<OPJ_COLOR_SPACE> space = format == OPJ_CODEC_J2K ? std::optional(image->color_space) : jp2Space;
  bool tileWise = space.has_value();
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
    tileWise = tileWise && image->comps[c].dx == 1 && image->comps[c].dy == 1;
  if (!tileWise) {
    if (!opj_decode(codec.get(), stream, image.get()) || !opj_end_decompress(codec.get(), stream)) decodeFailure();
    const tuvik::Picture picture = toDisplay(*image);
    PendingOutput pending(o.output);
    BitmapWriter bitmap(pending.Path(), o.output, picture.width, picture.height, picture.planes.size() == 1 ? 8 : 24);
    WritePicture(bitmap, picture, 0, 0);
    bitmap.Close();
    tuvik::LiftProcessorTimeLimit();
    pending.Commit();
    return warnings();
  }

  const uint64_t width = image->x1 - std::min(image->x0, image->x1), height = image->y1 - std::min(image->y0, image->y1);
  if (image->numcomps < 1 || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    throw Failure("\"" + o.input + "\" has an unusable size");
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
  if (!info) throw std::bad_alloc();
  const size_t tiles = size_t{info->tw} * info->th;
  opj_destroy_cstr_info(&info);

  PendingOutput pending(o.output);
  std::unique_ptr<BitmapWriter> bitmap;  // made with the first tile, which tells grey from colour
  std::vector<uint8_t> data;
  std::vector<bool> decoded(tiles, false);
  // Nothing is read past the last tile, as the library's own decoder does.
  for (size_t remaining = tiles; remaining > 0;) {
    OPJ_UINT32 index = 0, size = 0, numComps = 0;
    OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    OPJ_BOOL more = OPJ_FALSE;
    if (!opj_read_tile_header(codec.get(), stream, &index, &size, &x0, &y0, &x1, &y1, &numComps, &more))
      decodeFailure();
    if (!more) break;
    data.resize(size);
    if (!opj_decode_tile_data(codec.get(), index, data.data(), size, stream)) decodeFailure();
    if (index < tiles && !decoded[index]) {
      decoded[index] = true;
      --remaining;
    }
    const OPJ_INT32 strip = static_cast<OPJ_INT32>(tuvik::StripRows(static_cast<uint64_t>(x1 - x0)));
    for (OPJ_INT32 first = 0; first < y1 - y0; first += strip) {
      const OPJ_INT32 count = std::min(strip, y1 - y0 - first);
      const tuvik::Picture picture =
          toDisplay(TileRows(*image, *space, x0, y0, x1, y1, data.data(), first, count).Image());
      if (!bitmap)
        bitmap = std::make_unique<BitmapWriter>(pending.Path(), o.output, static_cast<int>(width),
                                                static_cast<int>(height), picture.planes.size() == 1 ? 8 : 24);
      const OPJ_INT32 top = y0 - static_cast<OPJ_INT32>(image->y0);
      if (first == 0 && holdRows) bitmap->Hold(top, y1 - y0);
      WritePicture(*bitmap, picture, x0 - static_cast<OPJ_INT32>(image->x0), top + first);
    }
  }
  if (!opj_end_decompress(codec.get(), stream)) decodeFailure();
  const size_t missing = static_cast<size_t>(std::count(decoded.begin(), decoded.end(), false));
  if (missing > 0 || !bitmap)
    throw Failure("cannot decode \"" + o.input + "\": " + tuvik::MissingTiles(missing, tiles));
  bitmap->Close();
  tuvik::LiftProcessorTimeLimit();
  pending.Commit();
  return warnings();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(Usage, stdout);
    return 0;
  }
  std::string input;
#ifndef __SANITIZE_ADDRESS__  // whose shadow memory passes any such limit
  tuvik::LimitDataToMachine();
#endif
  try {
    const Options o = ParseArguments(argc, argv);
    input = o.input;
    if (EndsWithNoCase(o.output, ".jp2")) {
      Encode(o);
    } else if (EndsWithNoCase(o.output, ".bmp")) {
      if (o.codingOptionGiven) throw Failure("coding options apply only to .bmp -> .jp2");
      for (const std::string& warning : Decode(o)) std::fprintf(stderr, "tuvik: warning: %s\n", warning.c_str());
    } else {
      throw Failure("the output must end in .jp2 or .bmp");
    }
    return 0;
  } catch (const std::bad_alloc&) {
    tuvik::LiftProcessorTimeLimit();
    std::fprintf(stderr, "tuvik: not enough memory to convert \"%s\"\n", input.c_str());
    return 1;
  } catch (const std::exception& e) {
    tuvik::LiftProcessorTimeLimit();
    std::fprintf(stderr, "tuvik: %s\n", e.what());
    if (argc < 2) std::fputs(Usage, stderr);
    return 1;
  }
}
