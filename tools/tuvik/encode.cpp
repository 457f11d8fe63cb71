#include "encode.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "bmp.h"
#include "budget.h"
#include "failure.h"
#include "files.h"
#include "library.h"
#include "memory_left.h"

namespace tuvik {
namespace {

bool IsGreyRamp(const std::vector<Rgb>& palette) {
  for (size_t i = 0; i < palette.size(); ++i)
    if (palette[i] != Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}) return false;
  return true;
}

uint8_t Luma(const Rgb& c) { return static_cast<uint8_t>((299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000); }

// The samples each plane gets for each index of an 8-bit bitmap: one plane
// of grey or three of colour. Indices past the palette are black.
std::vector<std::array<uint8_t, 256>> PaletteLookup(const std::vector<Rgb>& palette, Gray gray) {
  const bool ramp = IsGreyRamp(palette);
  const bool grey = gray == Gray::Force || (gray == Gray::Auto && ramp);
  std::vector<std::array<uint8_t, 256>> lookup(grey ? 1 : 3);
  for (size_t i = 0; i < 256; ++i) {
    const Rgb c = i < palette.size() ? palette[i] : Rgb{0, 0, 0};
    if (grey) {
      lookup[0][i] = Luma(c);  // a ramp's own value: the weights add up to 1000
    } else {
      for (size_t p = 0; p < 3; ++p) lookup[p][i] = c[p];
    }
  }
  return lookup;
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

}  // namespace

void Encode(const Options& o) {
  BitmapReader bitmap(o.input, [](const BitmapInfo& header) {
    RequireMemory(EncodeBytes(header, TileSide));
  });
  const BitmapInfo& info = bitmap.Info();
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
  std::vector<uint8_t> strip(pixelBytes * std::max<size_t>(tileWidth, ReadSamples));
  OPJ_UINT32 index = 0;
  for (int top = 0; top < height; top += tileHeight) {
    for (int left = 0; left < width; left += tileWidth, ++index) {
      const size_t w = static_cast<size_t>(std::min(tileWidth, width - left));
      const size_t h = static_cast<size_t>(std::min(tileHeight, height - top));
      const size_t area = w * h, stripRows = std::max<size_t>(1, ReadSamples / w);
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

}  // namespace tuvik
