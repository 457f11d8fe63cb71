// Thin pictures into bitmaps: seconds of tuvik beside opj_decompress on the
// same files, where a picture's rows, or its tiles' row segments, are many
// and short, and where 9/7 tiles are narrower or lower than the columns or
// rows the library's wavelet works on at once, whose spare lanes hold what
// the memory held before (denormals cost some processors a hundred cycles
// each). Each file is coded here by OpenJPEG's library; every bitmap tuvik
// writes is checked byte for byte against OpenJPEG's. Then thin
// bitmaps into .jp2: tuvik beside opj_compress (at one resolution, all a
// picture a pixel wide has), each .jp2 of tuvik's decoded back by it and
// checked byte for byte against the bitmap.
//
// usage: codec_thin [CODEC...] [-d FOLDER]    the build's tuvik, in $TMPDIR by default

#include <openjpeg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Thin {
  const char* name;
  uint32_t width, height, tileWidth, tileHeight;
  int resolutions = 1;
  bool irreversible = false;  // the 9/7 wavelet
  float ratio = 0;            // 0: every bit
};

// A grey picture of smooth bands, coded in tiles of the given size: by
// default losslessly at one resolution.
void Code(const Thin& t, const std::string& path) {
  opj_image_cmptparm_t param{};
  param.dx = param.dy = 1;
  param.w = t.width;
  param.h = t.height;
  param.prec = 8;
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(opj_image_tile_create(1, &param, OPJ_CLRSPC_GRAY),
                                                             opj_image_destroy);
  image->x1 = t.width;
  image->y1 = t.height;
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  parameters.numresolution = t.resolutions;
  parameters.irreversible = t.irreversible;
  parameters.tcp_rates[0] = t.ratio;
  parameters.tile_size_on = OPJ_TRUE;
  parameters.cp_tdx = static_cast<int>(t.tileWidth);
  parameters.cp_tdy = static_cast<int>(t.tileHeight);
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(OPJ_CODEC_JP2), opj_destroy_codec);
  if (!opj_setup_encoder(codec.get(), &parameters, image.get())) throw std::runtime_error("cannot set up the encoder");
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
      opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE), opj_stream_destroy);
  if (!stream || !opj_start_compress(codec.get(), image.get(), stream.get()))
    throw std::runtime_error("cannot start coding " + path);
  const uint32_t across = (t.width + t.tileWidth - 1) / t.tileWidth, down = (t.height + t.tileHeight - 1) / t.tileHeight;
  std::vector<uint8_t> tile;
  for (uint32_t ty = 0; ty < down; ++ty)
    for (uint32_t tx = 0; tx < across; ++tx) {
      const uint32_t x0 = tx * t.tileWidth, y0 = ty * t.tileHeight;
      const uint32_t w = std::min(t.tileWidth, t.width - x0), h = std::min(t.tileHeight, t.height - y0);
      tile.resize(size_t{w} * h);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) tile[size_t{y} * w + x] = static_cast<uint8_t>(((x0 + x) / 97 + (y0 + y) / 89) & 0xFF);
      if (!opj_write_tile(codec.get(), ty * across + tx, tile.data(), static_cast<OPJ_UINT32>(tile.size()), stream.get()))
        throw std::runtime_error("cannot code a tile of " + path);
    }
  if (!opj_end_compress(codec.get(), stream.get())) throw std::runtime_error("cannot finish " + path);
}

double Seconds(const std::vector<std::string>& args) {
  std::fflush(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -seconds;
}

void PutLe(std::vector<char>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = static_cast<char>(v >> (8 * i));
}

// A bottom-up bitmap of smooth bands, 8-bit grey (the grey ramp) or 24-bit.
void WriteBitmap(const std::string& path, uint32_t width, uint32_t height, int bits) {
  const size_t row = (size_t{width} * size_t(bits) / 8 + 3) / 4 * 4, palette = bits == 8 ? 1024 : 0;
  std::vector<char> b(54 + palette + row * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  PutLe(b, 2, static_cast<uint32_t>(b.size()), 4);
  PutLe(b, 10, static_cast<uint32_t>(54 + palette), 4);
  PutLe(b, 14, 40, 4);
  PutLe(b, 18, width, 4);
  PutLe(b, 22, height, 4);
  PutLe(b, 26, 1, 2);
  PutLe(b, 28, static_cast<uint32_t>(bits), 2);
  for (uint32_t i = 0; i < palette / 4; ++i) PutLe(b, 54 + 4 * i, i * 0x010101u, 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < bits / 8; ++c)
        b[54 + palette + y * row + x * size_t(bits / 8) + size_t(c)] = static_cast<char>((x / 97 + y / 89) * (c + 1));
  std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));
}

uint32_t Le32(const std::vector<char>& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + size_t(i)]);
  return v;
}

// The pixel data of two bitmaps of the same rows compared, past their headers.
bool SamePixels(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ha(54), hb(54);
  if (!fa.read(ha.data(), 54) || !fb.read(hb.data(), 54)) return false;
  for (size_t at : {18, 22}) if (Le32(ha, at) != Le32(hb, at)) return false;
  if (ha[28] != hb[28]) return false;
  fa.seekg(Le32(ha, 10));
  fb.seekg(Le32(hb, 10));
  std::vector<char> ca(1 << 20), cb(1 << 20);
  for (;;) {
    fa.read(ca.data(), static_cast<std::streamsize>(ca.size()));
    fb.read(cb.data(), static_cast<std::streamsize>(cb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (std::memcmp(ca.data(), cb.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> codecs;
  fs::path folder = fs::temp_directory_path() / "codec_thin";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) folder = argv[++i];
    else codecs.push_back(argv[i]);
  }
  if (codecs.empty()) codecs.push_back(TUVIK_CODEC);
  fs::remove_all(folder);
  fs::create_directories(folder);
  const Thin pictures[] = {
      {"1 x 150 M, in tiles of 1 x 65536", 1, 150000000, 1, 65536},
      {"65535 tiles of 1 x 2048", 65535, 2048, 1, 2048},
      {"1 x 60 M, in tiles of 1 x 1024", 1, 60000000, 1, 1024},
      // A tile grid wide enough for 6 resolutions, on a picture a pixel wide.
      {"9/7: 1 x 20 M, tiles 1 x 65536", 1, 20000000, 64, 65536, 6, true},
      {"9/7 at 20:1: 4 x 4 M, tiles 4 x 1024", 4, 4000000, 4, 1024, 3, true, 20},
      {"9/7: 20000 x 312, tiles 20000 x 4", 20000, 312, 20000, 4, 3, true},
  };
  std::printf("%-36s %-10s %8s %8s %7s %s\n", "picture", "codec", "seconds", "opj", "ratio", "check");
  for (const Thin& t : pictures) {
    const std::string jp2 = (folder / "thin.jp2").string(), opj = (folder / "opj.bmp").string();
    Code(t, jp2);
    const double opjSeconds = Seconds({"opj_decompress", "-i", jp2, "-o", opj});
    for (size_t c = 0; c < codecs.size(); ++c) {
      const std::string out = (folder / "tuvik.bmp").string();
      const double seconds = Seconds({codecs[c], "-i", jp2, "-o", out});
      std::printf("%-36s #%-9zu %8.2f %8.2f %7.2f %s\n", c == 0 ? t.name : "", c + 1, seconds, opjSeconds, seconds / opjSeconds,
                  seconds < 0 ? "FAILED" : SamePixels(out, opj) ? "same pixels" : "DIFFERENT");
      std::fflush(stdout);
      fs::remove(out);
    }
    fs::remove(opj);
    fs::remove(jp2);
  }

  struct Bitmap {
    const char* name;
    uint32_t width, height;
    int bits;
  };
  const Bitmap bitmaps[] = {
      {"bitmap 1 x 3 M, 8-bit, into .jp2", 1, 3000000, 8},
      {"bitmap 1 x 3 M, 24-bit, into .jp2", 1, 3000000, 24},
  };
  for (const Bitmap& b : bitmaps) {
    const std::string bmp = (folder / "thin.bmp").string(), opj = (folder / "opj.jp2").string();
    WriteBitmap(bmp, b.width, b.height, b.bits);
    const double opjSeconds = Seconds({"opj_compress", "-n", "1", "-i", bmp, "-o", opj});
    for (size_t c = 0; c < codecs.size(); ++c) {
      const std::string out = (folder / "tuvik.jp2").string(), back = (folder / "back.bmp").string();
      const double seconds = Seconds({codecs[c], "-i", bmp, "-o", out});
      const bool same = seconds >= 0 && Seconds({codecs[c], "-i", out, "-o", back}) >= 0 && SamePixels(back, bmp);
      std::printf("%-36s #%-9zu %8.2f %8.2f %7.2f %s\n", c == 0 ? b.name : "", c + 1, seconds, opjSeconds,
                  seconds / opjSeconds, seconds < 0 ? "FAILED" : same ? "same pixels" : "DIFFERENT");
      std::fflush(stdout);
      fs::remove(out);
      fs::remove(back);
    }
    fs::remove(opj);
    fs::remove(bmp);
  }
  fs::remove_all(folder);
  return 0;
}
