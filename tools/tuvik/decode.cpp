#include "decode.h"

#include <sys/stat.h>

#include <openjpeg.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "bmp.h"
#include "budget.h"
#include "header_walk.h"
#include "colour.h"
#include "colour_rules.h"
#include "decisions.h"
#include "failure.h"
#include "files.h"
#include "library.h"
#include "memory_left.h"
#include "time_limit.h"

namespace tuvik {
namespace {

OPJ_CODEC_FORMAT DetectFormat(const std::string& path) {
  static const unsigned char jp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  static const unsigned char codestream[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const std::vector<unsigned char> start = ReadStart(path, 12);
  if (start.size() == 12 && std::equal(start.begin(), start.end(), jp2Signature)) return OPJ_CODEC_JP2;
  if (start.size() >= 4 && std::equal(start.begin(), start.begin() + 4, codestream)) return OPJ_CODEC_J2K;
  throw Failure("\"" + path + "\" is not a JPEG 2000 file");
}

OPJ_INT32 TileSample(const uint8_t* data, size_t at, const opj_image_comp_t& comp) {
  switch (DecodedSampleBytes(comp.prec)) {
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
      data += DecodedSampleBytes(comp.prec) * tileSamples;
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
void WritePicture(BitmapWriter& bitmap, const Picture& picture, int left, int top) {
  const size_t planes = picture.planes.size(), width = static_cast<size_t>(picture.width);
  const int rows = static_cast<int>(std::clamp<size_t>(WriteSamples / width, 1, size_t(picture.height)));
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

// Reading its headers and working out the estimate, however many tiles and
// components they declare, take time that follows its bytes, not the
// machine's memory.
void LimitHeaderTime([[maybe_unused]] const std::string& input) {
#ifndef __SANITIZE_ADDRESS__  // whose shadow memory and speed pass such limits
  struct stat st {};
  const uint64_t bytes = stat(input.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  char took[160];
  std::snprintf(took, sizeof took, "reading its headers took longer than the %.3g seconds its %llu bytes allow",
                HeaderSeconds(bytes), static_cast<unsigned long long>(bytes));
  LimitProcessorTime(HeaderSeconds(bytes), PrintedLine(Cannot("decode", input, took)));
#endif
}

// What the estimate settles: the demand, with the threads the library is
// told, and the memory the decoding takes with it.
struct Budget {
  DecodeDemand demand;
  // Narrow tiles write through rows held in memory where it is there, row
  // by row where it is not.
  bool holdRows = false;
  uint64_t needed = 0;
};

// The estimate of a file whose headers were read, refusing one that
// declares more work than it allows, or needs more memory than is left.
Budget Estimate(const Codestream& cs, bool coloursPerTile, const std::string& input) {
  Budget b;
  const uint64_t memoryLeft = MemoryLeft();
  const Threads asked = DecoderThreads(std::getenv("OPJ_NUM_THREADS"), opj_get_num_cpus());
  b.demand = Demand(cs, coloursPerTile, asked, memoryLeft);
  if (b.demand.seconds > b.demand.allowed) {
    char declared[160];
    std::snprintf(declared, sizeof declared,
                  "its headers declare about %.3g seconds of decoding, more than the %.3g its %llu bytes and its "
                  "picture allow",
                  b.demand.seconds, b.demand.allowed, static_cast<unsigned long long>(cs.fileBytes));
    throw Failure(Cannot("decode", input, declared));
  }
  b.holdRows = b.demand.heldBytes > 0 && b.demand.bytes <= memoryLeft;
  b.needed = b.demand.bytes - (b.holdRows ? 0 : b.demand.heldBytes);
  if (b.needed > memoryLeft) throw std::bad_alloc();
  return b;
}

// The library's decoder over the file as it is given (GivenToLibrary), its
// headers read. What the packets declare, the headers do not show: from
// the codec on, the decoding's time and memory are bounded whatever it
// makes the decoder do.
struct Decoder {
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  CodecMessages messages;  // where the codec's errors go: it stays in place
  CodecPtr codec;
  std::unique_ptr<InputStream> input;
  ImagePtr image;

  opj_stream_t* Stream() const { return input->Stream(); }
  [[noreturn]] void Failed(const std::string& path) const {
    CodecFailure("cannot decode \"" + path + "\"", "the library could not decode its tiles", messages);
  }
};

void OpenDecoder(Decoder& d, OPJ_CODEC_FORMAT format, const Codestream& cs, const Budget& b, const std::string& path) {
  // The 9/7 wavelet works on several columns or rows at once, and in tiles
  // narrower or lower than that its spare lanes hold what the memory held
  // before: often a previous tile's small integers, denormals as floats,
  // each of which can cost a processor a hundred cycles and more. With
  // denormals read and made as zero, the time follows the picture alone; no
  // real coefficient comes near them, and the spare lanes are thrown away,
  // so the pixels are the same. Set before any thread of the library starts,
  // as they start with this thread's mode.
  KeepDenormalsOut();
  // The library would start the threads its variable asks for with the
  // codec; it starts none there, and is told the count the estimate counts
  // (as many as the tiles keep busy), whose stacks, counted too, are taken
  // before the limits, within what they allow.
  [[maybe_unused]] const std::optional<uint64_t> held = DataHeld();
  unsetenv("OPJ_NUM_THREADS");
  d.codec = MakeCodec(false, format, d.messages);
  opj_codec_set_threads(d.codec.get(), static_cast<int>(b.demand.threads.count));
#ifndef __SANITIZE_ADDRESS__  // whose shadow memory and speed pass such limits
  const double seconds = TimeLimit(b.demand.allowed);
  char took[160];
  std::snprintf(took, sizeof took,
                "its decoding took longer than the %.3g seconds its %llu bytes and its picture allow", seconds,
                static_cast<unsigned long long>(cs.fileBytes));
  LimitProcessorTime(seconds, PrintedLine(Cannot("decode", path, took)));
  LimitData(DataLimit(b.needed, cs.fileBytes), held);
#endif
  errno = 0;  // an ENOMEM from here on is one of the library's allocations that failed
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(d.codec.get(), &parameters))
    CodecFailure("cannot set up the decoder", "the library refused its parameters", d.messages);
  d.input = std::make_unique<InputStream>(path, cs.decodedBytes, cs.endSupplied, cs.patches);
  opj_image_t* raw = nullptr;
  if (!opj_read_header(d.Stream(), d.codec.get(), &raw))
    CodecFailure("cannot read \"" + path + "\"", "the library could not read its headers", d.messages);
  d.image.reset(raw);
}

// Decoded areas into pictures, keeping the first warning they give.
class Conversion {
 public:
  // A bare codestream, or a .jp2 without a colour box, says nothing of its
  // colours (described false): its components are shown as they are coded.
  Conversion(const std::string& input, bool described) : FInput(input), FDescribed(described) {}

  Picture operator()(const opj_image_t& area) {
    try {
      Picture picture = ToDisplay(area, FDescribed);
      if (FWarning.empty() && !picture.warning.empty()) FWarning = "\"" + FInput + "\": " + picture.warning;
      return picture;
    } catch (const ColourError& e) {
      throw Failure("\"" + FInput + "\" " + e.what());
    }
  }
  const std::string& Warning() const { return FWarning; }

 private:
  const std::string& FInput;
  bool FDescribed;
  std::string FWarning;
};

// The bitmap: written under a temporary name, and put in place once
// complete, the time limit lifted.
void Finish(BitmapWriter& bitmap, PendingOutput& pending) {
  bitmap.Close();
  LiftProcessorTimeLimit();
  pending.Commit();
}

// The image decoded whole, converted and written.
void DecodeWhole(Decoder& d, Conversion& convert, const Options& o) {
  if (!opj_decode(d.codec.get(), d.Stream(), d.image.get()) || !opj_end_decompress(d.codec.get(), d.Stream()))
    d.Failed(o.input);
  const Picture picture = convert(*d.image);
  PendingOutput pending(o.output);
  BitmapWriter bitmap(pending.Path(), o.output, picture.width, picture.height, picture.planes.size() == 1 ? 8 : 24);
  WritePicture(bitmap, picture, 0, 0);
  Finish(bitmap, pending);
}

// The image decoded tile by tile, each converted and written a strip of
// rows at a time, its colours those of space.
void DecodeTiles(Decoder& d, Conversion& convert, const Options& o, OPJ_COLOR_SPACE space, bool holdRows) {
  const opj_image_t& image = *d.image;
  const uint64_t width = image.x1 - std::min(image.x0, image.x1), height = image.y1 - std::min(image.y0, image.y1);
  if (image.numcomps < 1 || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    throw Failure("\"" + o.input + "\" has an unusable size");
  opj_codestream_info_v2_t* info = opj_get_cstr_info(d.codec.get());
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
    if (!opj_read_tile_header(d.codec.get(), d.Stream(), &index, &size, &x0, &y0, &x1, &y1, &numComps, &more))
      d.Failed(o.input);
    if (!more) break;
    data.resize(size);
    if (!opj_decode_tile_data(d.codec.get(), index, data.data(), size, d.Stream())) d.Failed(o.input);
    if (index < tiles && !decoded[index]) {
      decoded[index] = true;
      --remaining;
    }
    const OPJ_INT32 strip = static_cast<OPJ_INT32>(StripRows(static_cast<uint64_t>(x1 - x0)));
    for (OPJ_INT32 first = 0; first < y1 - y0; first += strip) {
      const OPJ_INT32 count = std::min(strip, y1 - y0 - first);
      const Picture picture = convert(TileRows(image, space, x0, y0, x1, y1, data.data(), first, count).Image());
      if (!bitmap)
        bitmap = std::make_unique<BitmapWriter>(pending.Path(), o.output, static_cast<int>(width),
                                                static_cast<int>(height), picture.planes.size() == 1 ? 8 : 24);
      const OPJ_INT32 top = y0 - static_cast<OPJ_INT32>(image.y0);
      if (first == 0 && holdRows) bitmap->Hold(top, y1 - y0);
      WritePicture(*bitmap, picture, x0 - static_cast<OPJ_INT32>(image.x0), top + first);
    }
  }
  if (!opj_end_decompress(d.codec.get(), d.Stream())) d.Failed(o.input);
  const size_t missing = static_cast<size_t>(std::count(decoded.begin(), decoded.end(), false));
  if (missing > 0 || !bitmap) throw Failure(Cannot("decode", o.input, MissingTiles(missing, tiles)));
  Finish(*bitmap, pending);
}

}  // namespace

std::vector<std::string> Decode(const Options& o) {
  const OPJ_CODEC_FORMAT format = DetectFormat(o.input);
  const bool jp2 = format == OPJ_CODEC_JP2;
  LimitHeaderTime(o.input);
  // The file as the library will read it, before it reads any: a tile cut
  // short would be shown black, and what the headers declare may outgrow
  // the machine, or the bytes that could carry it. Its colours decide the
  // path, and so the memory.
  const Codestream codestream = ReadCodestream(o.input, jp2);
  const Decisions decided = Decide(codestream);
  decided.Refuse(Stage::Headers, o.input);
  const std::optional<OPJ_COLOR_SPACE> jp2Space = jp2 ? TileWiseColourSpace(codestream) : std::nullopt;
  const bool coloursPerTile = !jp2 || jp2Space.has_value();
  const Budget budget = Estimate(codestream, coloursPerTile, o.input);
  decided.Refuse(Stage::AfterEstimate, o.input);

  Decoder decoder;
  OpenDecoder(decoder, format, codestream, budget, o.input);
  RefuseUnwritable(codestream, jp2, decoder.image->color_space, o.input);
  Conversion convert(o.input, jp2 && codestream.coloursGiven);
  if (DecodedTileByTile(codestream, coloursPerTile))
    DecodeTiles(decoder, convert, o, jp2 ? *jp2Space : decoder.image->color_space, budget.holdRows);
  else
    DecodeWhole(decoder, convert, o);

  std::vector<std::string> warnings;
  if (!convert.Warning().empty()) warnings.push_back(convert.Warning());
  for (const std::string& w : decided.warnings) warnings.push_back("\"" + o.input + "\": " + w);
  return warnings;
}

}  // namespace tuvik
