// tuvik: the command-line JPEG 2000 codec Pellmar starts once per image.
// Converts a 24-bit or 8-bit .bmp into a .jp2 and a .jp2 back into a .bmp,
// on OpenJPEG. Every failure prints one line on standard error and exits
// non-zero; the output file appears only when it is complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <openjpeg.h>

#include "colour.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const Usage =
    "usage: tuvik -i INPUT -o OUTPUT [options]\n"
    "\n"
    "  .bmp -> .jp2 when OUTPUT ends in .jp2; .jp2 -> .bmp when it ends in .bmp.\n"
    "  Input bitmaps: 24-bit, and 8-bit palettized (uncompressed or RLE).\n"
    "  A grey .jp2 becomes an 8-bit grey bitmap, any other a 24-bit bitmap in\n"
    "  sRGB; alpha is dropped.\n"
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

// The whole file. Qt is not given the name: it takes names as UTF-8 and
// cannot open one that is not.
QByteArray ReadWhole(const std::string& path) {
  const int fd = OpenRegularFile(path);
  QByteArray bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw Failure("cannot read \"" + path + "\": " + std::strerror(error));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<qsizetype>(n));
  }
  close(fd);
  return bytes;
}

// The output is written under a temporary name beside it and renamed into
// place once complete, so no half-written output is ever seen. The temporary
// name is short: one built on a long output name could exceed the longest
// name the file system allows.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& output)
      : FOutput(output), FTemp(output.substr(0, output.rfind('/') + 1) + ".tuvik-XXXXXX") {
    const int fd = mkstemp(FTemp.data());
    if (fd < 0) throw Failure("cannot create \"" + output + "\": " + std::strerror(errno));
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
  }
  ~PendingOutput() {
    if (!FDone) unlink(FTemp.c_str());
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  const std::string& Path() const { return FTemp; }
  void Commit() {
    if (rename(FTemp.c_str(), FOutput.c_str()) != 0)
      throw Failure("cannot create \"" + FOutput + "\": " + std::strerror(errno));
    FDone = true;
  }

 private:
  std::string FOutput;
  std::string FTemp;
  bool FDone = false;
};

// ---------------------------------------------------------------- raster

// Planes of 8-bit samples, one or three, row after row from the top.
struct Raster {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> planes;
};

uint16_t Le16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

bool IsGreyRamp(const QList<QRgb>& table) {
  for (qsizetype i = 0; i < table.size(); ++i)
    if (table[i] != qRgb(static_cast<int>(i), static_cast<int>(i), static_cast<int>(i))) return false;
  return true;
}

uint8_t Luma(QRgb c) { return static_cast<uint8_t>((299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c) + 500) / 1000); }

Raster ReadBitmap(const std::string& path, Gray gray) {
  const std::vector<unsigned char> header = ReadStart(path, 30);
  if (header.size() < 30 || header[0] != 'B' || header[1] != 'M') throw Failure("\"" + path + "\" is not a bitmap");
  const unsigned bitCount = Le16(header, 28);
  if (bitCount != 8 && bitCount != 24)
    throw Failure("\"" + path + "\" has " + std::to_string(bitCount) +
                  " bits per pixel; only 8-bit and 24-bit bitmaps are read");

  QByteArray bytes = ReadWhole(path);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "bmp");
  reader.setDecideFormatFromContent(false);
  const QImage image = reader.read();
  if (image.isNull()) throw Failure("cannot read \"" + path + "\": " + reader.errorString().toStdString());

  Raster r;
  r.width = image.width();
  r.height = image.height();
  const size_t count = static_cast<size_t>(r.width) * static_cast<size_t>(r.height);
  if (bitCount == 8 && image.format() == QImage::Format_Indexed8) {
    const QList<QRgb> table = image.colorTable();
    const bool ramp = IsGreyRamp(table);
    const bool grey = gray == Gray::Force || (gray == Gray::Auto && ramp);
    auto colour = [&](uint8_t index) { return index < table.size() ? table[index] : qRgb(0, 0, 0); };
    r.planes.assign(grey ? 1 : 3, std::vector<uint8_t>(count));
    for (int y = 0; y < r.height; ++y) {
      const uchar* line = image.constScanLine(y);
      for (int x = 0; x < r.width; ++x) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x);
        const QRgb c = colour(line[x]);
        if (grey) {
          r.planes[0][at] = ramp ? line[x] : Luma(c);
        } else {
          r.planes[0][at] = static_cast<uint8_t>(qRed(c));
          r.planes[1][at] = static_cast<uint8_t>(qGreen(c));
          r.planes[2][at] = static_cast<uint8_t>(qBlue(c));
        }
      }
    }
    return r;
  }
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  r.planes.assign(3, std::vector<uint8_t>(count));
  for (int y = 0; y < r.height; ++y) {
    const uchar* line = rgb.constScanLine(y);
    for (int x = 0; x < r.width; ++x)
      for (int c = 0; c < 3; ++c)
        r.planes[static_cast<size_t>(c)][static_cast<size_t>(y) * static_cast<size_t>(r.width) +
                                         static_cast<size_t>(x)] = line[3 * x + c];
  }
  return r;
}

void Put16(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  b[at] = static_cast<unsigned char>(v);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// An uncompressed bottom-up bitmap: 8-bit with the grey ramp for one plane,
// 24-bit for three.
void WriteBitmap(const Raster& r, const std::string& output) {
  const bool grey = r.planes.size() == 1;
  const uint64_t rowBytes = ((static_cast<uint64_t>(r.width) * (grey ? 8 : 24) + 31) / 32) * 4;
  const uint64_t offset = 14 + 40 + (grey ? 1024 : 0);
  const uint64_t size = offset + rowBytes * static_cast<uint64_t>(r.height);
  if (size > 0xFFFFFFFFu) throw Failure("the image is too large for a bitmap");

  std::vector<unsigned char> file(size, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, static_cast<uint32_t>(size));
  Put32(file, 10, static_cast<uint32_t>(offset));
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<uint32_t>(r.width));
  Put32(file, 22, static_cast<uint32_t>(r.height));
  Put16(file, 26, 1);
  Put16(file, 28, grey ? 8 : 24);
  Put32(file, 34, static_cast<uint32_t>(rowBytes * static_cast<uint64_t>(r.height)));
  Put32(file, 38, 2835);
  Put32(file, 42, 2835);
  if (grey) {
    Put32(file, 46, 256);
    for (uint32_t i = 0; i < 256; ++i) Put32(file, 54 + 4 * i, i * 0x010101u);
  }
  for (int y = 0; y < r.height; ++y) {
    unsigned char* row = file.data() + offset + rowBytes * static_cast<uint64_t>(r.height - 1 - y);
    const size_t start = static_cast<size_t>(y) * static_cast<size_t>(r.width);
    for (int x = 0; x < r.width; ++x) {
      if (grey) {
        row[x] = r.planes[0][start + static_cast<size_t>(x)];
      } else {  // blue, green, red
        for (int c = 0; c < 3; ++c) row[3 * x + c] = r.planes[static_cast<size_t>(2 - c)][start + static_cast<size_t>(x)];
      }
    }
  }

  PendingOutput pending(output);
  FILE* f = std::fopen(pending.Path().c_str(), "wb");
  if (!f) throw Failure("cannot create \"" + output + "\": " + std::strerror(errno));
  const bool written = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  if (std::fclose(f) != 0 || !written) throw Failure("cannot write \"" + output + "\": " + std::strerror(errno));
  pending.Commit();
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

struct CodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct ImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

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
    if (!FStream) throw Failure("out of memory");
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

CodecPtr MakeCodec(bool compress, OPJ_CODEC_FORMAT format, CodecMessages& messages) {
  CodecPtr codec(compress ? opj_create_compress(format) : opj_create_decompress(format));
  if (!codec) throw Failure("cannot create the JPEG 2000 codec");
  opj_set_error_handler(codec.get(), OnError, &messages);
  opj_set_warning_handler(codec.get(), OnQuiet, nullptr);
  opj_set_info_handler(codec.get(), OnQuiet, nullptr);
  return codec;
}

[[noreturn]] void CodecFailure(const std::string& what, const CodecMessages& messages) {
  throw Failure(what + (messages.last.empty() ? "" : ": " + messages.last));
}

// The most wavelet levels an image of this size allows: the smallest band
// must keep at least one sample in each direction.
int MaxLevels(int width, int height) {
  int levels = 0;
  for (int side = std::min(width, height); side > 1 && levels < OPJ_J2K_MAXRLVLS - 1; side >>= 1) ++levels;
  return levels;
}

void Encode(const Options& o) {
  const Raster r = ReadBitmap(o.input, o.gray);
  if (r.width < 1 || r.height < 1) throw Failure("\"" + o.input + "\" holds no pixels");
  const OPJ_UINT32 numComps = static_cast<OPJ_UINT32>(r.planes.size());

  std::vector<opj_image_cmptparm_t> params(numComps);
  for (auto& p : params) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(r.width);
    p.h = static_cast<OPJ_UINT32>(r.height);
    p.prec = 8;
  }
  ImagePtr image(opj_image_create(numComps, params.data(), numComps == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) throw Failure("out of memory");
  image->x1 = static_cast<OPJ_UINT32>(r.width);
  image->y1 = static_cast<OPJ_UINT32>(r.height);
  for (OPJ_UINT32 c = 0; c < numComps; ++c)
    std::copy(r.planes[c].begin(), r.planes[c].end(), image->comps[c].data);

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = o.ratio > 1.0 ? static_cast<float>(o.ratio) : 0.0f;
  parameters.cp_disto_alloc = 1;
  parameters.irreversible = o.wt97 ? 1 : 0;
  parameters.numresolution = std::min(o.wlev, MaxLevels(r.width, r.height)) + 1;
  parameters.tcp_mct = (numComps == 3 && o.mct) ? 1 : 0;

  CodecMessages messages;
  CodecPtr codec = MakeCodec(true, OPJ_CODEC_JP2, messages);
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) CodecFailure("cannot set up the encoder", messages);

  PendingOutput pending(o.output);
  OutputStream stream(pending.Path(), o.output);
  if (!opj_start_compress(codec.get(), image.get(), stream.Stream()) || !opj_encode(codec.get(), stream.Stream()) ||
      !opj_end_compress(codec.get(), stream.Stream())) {
    stream.ThrowIfWriteFailed();
    CodecFailure("cannot encode \"" + o.input + "\"", messages);
  }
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

void Decode(const Options& o) {
  const OPJ_CODEC_FORMAT format = DetectFormat(o.input);
  CodecMessages messages;
  CodecPtr codec = MakeCodec(false, format, messages);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) CodecFailure("cannot set up the decoder", messages);

  StreamPtr stream(opj_stream_create_default_file_stream(o.input.c_str(), OPJ_TRUE));
  if (!stream) throw Failure("cannot open \"" + o.input + "\"");
  opj_image_t* raw = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &raw)) CodecFailure("cannot read \"" + o.input + "\"", messages);
  ImagePtr image(raw);
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    CodecFailure("cannot decode \"" + o.input + "\"", messages);

  tuvik::Picture picture;
  try {
    picture = tuvik::ToDisplay(*image);
  } catch (const tuvik::ColourError& e) {
    throw Failure("\"" + o.input + "\" " + e.what());
  }
  Raster r;
  r.width = picture.width;
  r.height = picture.height;
  r.planes = std::move(picture.planes);
  WriteBitmap(r, o.output);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(Usage, stdout);
    return 0;
  }
  try {
    const Options o = ParseArguments(argc, argv);
    if (EndsWithNoCase(o.output, ".jp2")) {
      Encode(o);
    } else if (EndsWithNoCase(o.output, ".bmp")) {
      if (o.codingOptionGiven) throw Failure("coding options apply only to .bmp -> .jp2");
      Decode(o);
    } else {
      throw Failure("the output must end in .jp2 or .bmp");
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tuvik: %s\n", e.what());
    if (argc < 2) std::fputs(Usage, stderr);
    return 1;
  }
}
