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
#include "codestream.h"
#include "colour.h"
#include "colour_rules.h"
#include "failure.h"
#include "files.h"
#include "library.h"
#include "memory_left.h"
#include "tile_setup.h"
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

}  // namespace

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
                  HeaderSeconds(bytes), static_cast<unsigned long long>(bytes));
    LimitProcessorTime(HeaderSeconds(bytes), "tuvik: cannot decode \"" + o.input + "\": " + took + "\n");
  }
#endif
  // The file as the library will read it, before it reads any: a tile cut
  // short would be shown black, and what the headers declare may outgrow
  // the machine, or the bytes that could carry it. Its colours decide the
  // path, and so the memory.
  const Codestream codestream = ReadCodestream(o.input, format == OPJ_CODEC_JP2);
  if (!codestream.unreadable.empty()) throw Failure("cannot read \"" + o.input + "\": " + codestream.unreadable);
  if (!codestream.damage.empty()) throw Failure("cannot decode \"" + o.input + "\": " + codestream.damage);
  const std::optional<OPJ_COLOR_SPACE> jp2Space =
      format == OPJ_CODEC_J2K ? std::nullopt : TileWiseColourSpace(codestream);
  const uint64_t memoryLeft = MemoryLeft();
  const Threads asked = DecoderThreads(std::getenv("OPJ_NUM_THREADS"), opj_get_num_cpus());
  const DecodeDemand demand =
      Demand(codestream, format == OPJ_CODEC_J2K || jp2Space, asked, memoryLeft);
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
  CodecMessages messages;
  unsetenv("OPJ_NUM_THREADS");
  CodecPtr codec = MakeCodec(false, format, messages);
  opj_codec_set_threads(codec.get(), static_cast<int>(demand.threads.count));
  // What the packets declare, the headers do not show: from here on the
  // decoding's time and memory are bounded whatever it makes the decoder do.
#ifndef __SANITIZE_ADDRESS__  // whose shadow memory and speed pass such limits
  {
    const double seconds = TimeLimit(demand.allowed);
    char took[160];
    std::snprintf(took, sizeof took,
                  "its decoding took longer than the %.3g seconds its %llu bytes and its picture allow", seconds,
                  static_cast<unsigned long long>(codestream.fileBytes));
    LimitProcessorTime(seconds, "tuvik: cannot decode \"" + o.input + "\": " + took + "\n");
    LimitData(DataLimit(needed, codestream.fileBytes), held);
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
    if (codestream.incompleteTiles > 0) all.push_back("\"" + o.input + "\": " + IncompleteTiles(codestream));
    if (codestream.mayBeCut) all.push_back("\"" + o.input + "\": it has no end marker, so it may have been cut short");
    return all;
  };
  auto toDisplay = [&](const opj_image_t& area) {
    try {
      Picture picture = ToDisplay(area, described);
      if (warning.empty() && !picture.warning.empty()) warning = "\"" + o.input + "\": " + picture.warning;
      return picture;
    } catch (const ColourError& e) {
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
    const Picture picture = toDisplay(*image);
    PendingOutput pending(o.output);
    BitmapWriter bitmap(pending.Path(), o.output, picture.width, picture.height, picture.planes.size() == 1 ? 8 : 24);
    WritePicture(bitmap, picture, 0, 0);
    bitmap.Close();
    LiftProcessorTimeLimit();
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
    const OPJ_INT32 strip = static_cast<OPJ_INT32>(StripRows(static_cast<uint64_t>(x1 - x0)));
    for (OPJ_INT32 first = 0; first < y1 - y0; first += strip) {
      const OPJ_INT32 count = std::min(strip, y1 - y0 - first);
      const Picture picture =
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
    throw Failure("cannot decode \"" + o.input + "\": " + MissingTiles(missing, tiles));
  bitmap->Close();
  LiftProcessorTimeLimit();
  pending.Commit();
  return warnings();
}

}  // namespace tuvik
