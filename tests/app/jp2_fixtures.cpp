/*
 * Builds JPEG 2000 test inputs, runs the converter on them and checks what it produced.
 * Codestreams come either from OpenJPEG's encoder, through RandomImage then Codestream then Jp2,
 * or by hand, through Segment, Cod, Coc and HandBuilt. The byte helpers PutBe, Be and SetBe write,
 * read and patch big-endian fields. TileParts and DataStart walk marker segments by their own
 * length fields. RunWatched runs the converter under a watchdog, and its CodecRun feeds
 * ExpectRefused for refusals; for accepted files, DecodeWithOpenJpeg gives the reference pixels
 * that ExpectPixels compares against the BMP the converter wrote.
 */
#include "jp2_fixtures.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "bitmaps.h"

namespace pellmar::test {

namespace {

// The converter's path, fixed at build time by the TUVIK_CODEC macro.
const std::string Codec = TUVIK_CODEC;

}  // namespace

// The watchdog's limit on resident memory is far above what any file of
// these tests needs.
RunResult RunCodec(const std::string& input, const std::string& output, const std::string& stderrPath) {
  // Runs under RunWatched's default limits; the first field is true unless the watchdog had to
  // kill the run.
  const CodecRun run = RunWatched(input, output, stderrPath);
  return {!run.killed, run.signal, run.exitCode, run.stderrText};
}

namespace {

// Reads the VmRSS line of /proc/<pid>/status, given in kB, so "VmRSS:   2048 kB" gives 2048 x 1024
// = 2,097,152 bytes; std::stol skips the blanks and stops at " kB". Returns 0 when the file cannot
// be read, as once the process is gone, or when the line is absent.
long ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  return 0;
}

}  // namespace

// If StartProgram reports no process (a negative pid), returns a default CodecRun without waiting.
CodecRun RunWatched(const std::string& input, const std::string& output, const std::string& stderrPath,
                    uint64_t addressSpace, const std::vector<std::string>& environment, unsigned processorSeconds) {
  CodecRun run;
  const pid_t pid =
      StartProgram({Codec, "-i", input, "-o", output}, stderrPath, addressSpace, environment, processorSeconds);
  if (pid < 0) return run;
  int status = 0;
  rusage usage{};
  // A steady clock, so a change to the system clock cannot stretch or cut the watchdog's time.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(WatchdogSeconds);
  // WNOHANG returns 0 while the child still runs, so the loop polls every 5 ms and checks wall
  // time and resident memory on each turn.
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    run.outOfTime = std::chrono::steady_clock::now() > limit;
    if (run.outOfTime || ResidentBytes(pid) > WatchdogBytes) {
      kill(pid, SIGKILL);
      run.killed = true;
      // Reaps the killed child, so that status and usage describe it and no zombie is left behind.
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A run ended by a signal, the watchdog's SIGKILL included, gets exit code -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // On Linux ru_maxrss is in kilobytes; this converts it to bytes.
  run.peakBytes = usage.ru_maxrss * 1024;
  // The converter's error output was redirected to this file, so it is read whether the run ended
  // or was killed.
  const Bytes text = ReadFile(stderrPath);
  run.stderrText.assign(text.begin(), text.end());
  return run;
}

// Puts a backslash before each regex metacharacter, "$&" standing for the match, so "a.b" becomes
// "a\.b" and a path matches only itself.
std::string Escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::regex NoMemoryLine(const std::string& input) {
  return std::regex("tuvik: not enough memory to convert \"" + Escaped(input) + "\"\n");
}

// A refusal must meet every check: the watchdog did not kill it, the exit code is 1, the whole
// error output matches the line (regex_match, not search), the peak stays under RefusalPeakBytes
// and the output folder stays empty. If the run was killed, the message names the limit it
// crossed.
void ExpectRefused(const CodecRun& run, const std::regex& line, const std::string& outFolder) {
  EXPECT_FALSE(run.killed) << "the codec passed "
                           << (run.outOfTime ? std::to_string(WatchdogSeconds) + " s"
                                             : std::to_string(WatchdogBytes >> 20) + " MB");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(std::regex_match(run.stderrText, line)) << run.stderrText;
  EXPECT_LT(run.peakBytes, RefusalPeakBytes);
  EXPECT_THAT(FolderEntries(outFolder), ::testing::IsEmpty());
}

// Samples are uniform over each component's range: an 8-bit signed component gives -128 to 127 and
// an unsigned one 0 to 255. The fixed seed makes every run produce the same picture.
Image RandomImage(uint32_t width, uint32_t height, std::vector<Component> comps, uint32_t seed) {
  Image image;
  image.x1 = width;
  image.y1 = height;
  image.comps = std::move(comps);
  std::mt19937 random(seed);
  for (size_t c = 0; c < image.comps.size(); ++c) {
    const Component& k = image.comps[c];
    const int64_t low = k.sgnd ? -(int64_t{1} << (k.prec - 1)) : 0;
    std::uniform_int_distribution<int64_t> value(low, low + (int64_t{1} << k.prec) - 1);
    std::vector<int32_t> plane(size_t(image.Width(c)) * image.Height(c));
    for (int32_t& v : plane) v = int32_t(value(random));
    image.samples.push_back(std::move(plane));
  }
  return image;
}

// Encodes the image as a bare J2K codestream entirely in memory and throws, with the library's
// last error, if any step fails.
std::vector<uint8_t> Codestream(const Image& image) {
  std::vector<opj_image_cmptparm_t> params(image.comps.size());
  for (size_t c = 0; c < params.size(); ++c) {
    std::memset(&params[c], 0, sizeof params[c]);
    params[c].dx = image.comps[c].dx;
    params[c].dy = image.comps[c].dy;
    params[c].w = image.Width(c);
    params[c].h = image.Height(c);
    params[c].x0 = Image::Ceil(image.x0, image.comps[c].dx);
    params[c].y0 = Image::Ceil(image.y0, image.comps[c].dy);
    params[c].prec = image.comps[c].prec;
    params[c].sgnd = image.comps[c].sgnd;
  }
  // The unique_ptrs with OpenJPEG's destroy functions free the image, codec and stream on every
  // path, the throws included.
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> raw(
      opj_image_create(OPJ_UINT32(params.size()), params.data(), OPJ_CLRSPC_UNSPECIFIED), opj_image_destroy);
  if (!raw) throw std::runtime_error("opj_image_create failed");
  raw->x0 = image.x0;
  raw->y0 = image.y0;
  raw->x1 = image.x1;
  raw->y1 = image.y1;
  for (size_t c = 0; c < params.size(); ++c)
    std::copy(image.samples[c].begin(), image.samples[c].end(), raw->comps[c].data);

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  // With no layers given, one layer is coded. Each rate is a compression ratio because
  // cp_disto_alloc is 1, and a final rate of 0 makes the last layer lossless.
  parameters.tcp_numlayers = image.layers.empty() ? 1 : int(image.layers.size());
  for (size_t l = 0; l < image.layers.size(); ++l) parameters.tcp_rates[l] = image.layers[l];
  parameters.cp_disto_alloc = 1;
  parameters.numresolution = image.resolutions;
  parameters.cblockw_init = parameters.cblockh_init = image.codeBlock;
  parameters.irreversible = image.irreversible;
  // Sets the same precinct size at every resolution; the coding style bits are 0x01 for the
  // precinct sizes given, 0x02 for SOP and 0x04 for EPH.
  if (image.precinct > 0) {
    parameters.csty |= 0x01;
    parameters.res_spec = image.resolutions;
    std::fill_n(parameters.prcw_init, parameters.res_spec, image.precinct);
    std::fill_n(parameters.prch_init, parameters.res_spec, image.precinct);
  }
  if (image.sop) parameters.csty |= 0x02;
  if (image.eph) parameters.csty |= 0x04;
  const std::string orders[] = {"LRCP", "RLCP", "RPCL", "PCRL", "CPRL"};
  // The order is the name's index in the table, so "RPCL" gives 2. An unknown name makes find
  // return the end, index 5, which is past OPJ_CPRL and throws.
  parameters.prog_order = OPJ_PROG_ORDER(std::find(orders, orders + 5, image.progression) - orders);
  if (parameters.prog_order > OPJ_CPRL) throw std::runtime_error("no progression " + std::string(image.progression));
  // One progression change per layer, each over all resolutions and components, with change l
  // reaching layer l + 1, so 20 layers give 20 changes.
  if (image.changePerLayer) {
    parameters.numpocs = OPJ_UINT32(parameters.tcp_numlayers);
    for (int l = 0; l < parameters.tcp_numlayers; ++l) {
      opj_poc_t& poc = parameters.POC[l];
      poc.tile = 1;
      poc.resno0 = 0;
      poc.compno0 = 0;
      poc.layno1 = OPJ_UINT32(l + 1);
      poc.resno1 = OPJ_UINT32(image.resolutions);
      poc.compno1 = OPJ_UINT32(image.comps.size());
      poc.prg1 = parameters.prog_order;
    }
  }
  if (image.tile > 0) {
    parameters.tile_size_on = OPJ_TRUE;
    parameters.cp_tdx = int(image.tile);
    // A tileHeight of 0 means square tiles.
    parameters.cp_tdy = int(image.tileHeight > 0 ? image.tileHeight : image.tile);
  }
  if (image.tileParts != 0) {
    parameters.tp_on = 1;
    // tp_flag is the letter by which tiles are split into parts, as 'R' for a part per resolution.
    parameters.tp_flag = image.tileParts;
  }
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(OPJ_CODEC_J2K), opj_destroy_codec);
  const char* const plt[] = {"PLT=YES", nullptr};
  std::string error;  // the library's last
  opj_set_error_handler(
      codec.get(), [](const char* message, void* last) { *static_cast<std::string*>(last) = message; }, &error);

  // Writes land at at and grow the vector when they pass its end; skip and seek only move at, so
  // bytes skipped past the end become zeros once a later write resizes.
  struct Sink {
    std::vector<uint8_t> bytes;
    size_t at = 0;
  } sink;
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(opj_stream_create(1 << 16, OPJ_FALSE),
                                                                opj_stream_destroy);
  opj_stream_set_user_data(stream.get(), &sink, nullptr);
  opj_stream_set_write_function(stream.get(), [](void* buffer, OPJ_SIZE_T size, void* data) -> OPJ_SIZE_T {
    Sink& s = *static_cast<Sink*>(data);
    if (s.bytes.size() < s.at + size) s.bytes.resize(s.at + size);
    std::memcpy(s.bytes.data() + s.at, buffer, size);
    s.at += size;
    return size;
  });
  opj_stream_set_skip_function(stream.get(), [](OPJ_OFF_T count, void* data) -> OPJ_OFF_T {
    static_cast<Sink*>(data)->at += size_t(count);
    return count;
  });
  opj_stream_set_seek_function(stream.get(), [](OPJ_OFF_T position, void* data) -> OPJ_BOOL {
    static_cast<Sink*>(data)->at = size_t(position);
    return OPJ_TRUE;
  });
  // The calls must come in this order; the PLT option is set after setup and before compression
  // starts. The first call to fail stops the chain and throws.
  if (!opj_setup_encoder(codec.get(), &parameters, raw.get()) ||
      (image.plt && !opj_encoder_set_extra_options(codec.get(), plt)) ||
      !opj_start_compress(codec.get(), raw.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get()))
    throw std::runtime_error("OpenJPEG could not code the fixture: " + error);
  return sink.bytes;
}

// Appends the low bytes of v, most significant first: PutBe(b, 0x1234, 2) gives 0x12, 0x34, and
// higher bits are dropped.
void PutBe(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// At most 4 bytes fit the result; the caller keeps at + bytes within b.
uint32_t Be(const Bytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
  return v;
}

// Overwrites bytes already present, patching a length once the content after it is known.
void SetBe(Bytes& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (bytes - 1 - i)));
}

Bytes Box(const char* type, const Bytes& payload) {
  Bytes b;
  b.reserve(8 + payload.size());
  // A box's length counts its own 8-byte header.
  PutBe(b, 8 + payload.size(), 4);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Enumerated(uint32_t space, const std::vector<uint32_t>& parameters) {
  // Method 1 followed by two zero bytes, then the enumerated space and any extra parameters.
  Bytes p = {1, 0, 0};
  PutBe(p, space, 4);
  for (uint32_t v : parameters) PutBe(p, v, 4);
  return Box("colr", p);
}

// pclr holds the entry count, the column count, each depth minus one, then each entry's columns in
// (depth + 7) / 8 bytes, one byte each at depth 8. cmap maps column c from component 0 through the
// palette (type 1).
Bytes Palette(const std::vector<std::vector<uint32_t>>& entries, const std::vector<uint32_t>& depths) {
  Bytes pclr;
  PutBe(pclr, entries.size(), 2);
  pclr.push_back(uint8_t(depths.size()));
  for (uint32_t d : depths) pclr.push_back(uint8_t(d - 1));
  for (const auto& entry : entries)
    for (size_t c = 0; c < depths.size(); ++c) PutBe(pclr, entry[c], int((depths[c] + 7) / 8));
  Bytes cmap;
  for (size_t c = 0; c < depths.size(); ++c) {
    PutBe(cmap, 0, 2);
    cmap.push_back(1);
    cmap.push_back(uint8_t(c));
  }
  return Concat({Box("pclr", pclr), Box("cmap", cmap)});
}

Bytes Definitions(const std::vector<ChannelDefinition>& defs) {
  Bytes p;
  PutBe(p, defs.size(), 2);
  for (const auto& d : defs) {
    PutBe(p, d.channel, 2);
    PutBe(p, d.type, 2);
    PutBe(p, d.association, 2);
  }
  return Box("cdef", p);
}

Bytes Jp2(const Image& image, const Bytes& colourBoxes) { return Jp2(image, colourBoxes, Codestream(image)); }

Bytes Jp2(const Image& image, const Bytes& colourBoxes, const Bytes& codestream) {
  Bytes ihdr;
  PutBe(ihdr, image.y1 - image.y0, 4);
  PutBe(ihdr, image.x1 - image.x0, 4);
  PutBe(ihdr, image.comps.size(), 2);
  // The depth byte is the precision minus one, with 0x80 when signed: 7 for 8-bit unsigned.
  // Components that differ get 0xFF in ihdr and their depths in a bpcc box.
  auto depth = [](const Component& k) { return uint8_t((k.prec - 1) | (k.sgnd ? 0x80 : 0)); };
  const bool uniform = std::all_of(image.comps.begin(), image.comps.end(),
                                   [&](const Component& k) { return depth(k) == depth(image.comps[0]); });
  ihdr.push_back(uniform ? depth(image.comps[0]) : 0xFF);
  ihdr.insert(ihdr.end(), {7, 0, 0});
  Bytes header = Box("ihdr", ihdr);
  if (!uniform) {
    Bytes bpcc;
    for (const Component& k : image.comps) bpcc.push_back(depth(k));
    header = Concat({header, Box("bpcc", bpcc)});
  }
  Bytes ftyp = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
  // The signature box comes first, then ftyp, the header box with ihdr and the colour boxes, then
  // the codestream box.
  return Concat({{0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, Box("ftyp", ftyp),
                 Box("jp2h", Concat({header, colourBoxes})), Box("jp2c", codestream)});
}

std::vector<TilePart> TileParts(const Bytes& file, size_t codestreamSize) {
  // Expects the codestream at the file's end. Main-header segments are skipped by their lengths
  // until the first SOT, 0xFF90; each part then advances by its Psot, the 4 bytes at offset 6,
  // until a marker that is not SOT, such as EOC.
  size_t at = file.size() - codestreamSize + 2;  // past SOC
  while (Be(file, at, 2) != 0xFF90) at += 2 + Be(file, at + 2, 2);
  std::vector<TilePart> parts;
  for (; Be(file, at, 2) == 0xFF90; at += parts.back().length) parts.push_back({at, Be(file, at + 6, 4)});
  return parts;
}

size_t DataStart(const Bytes& file, const TilePart& part) {
  // Skips the 12 bytes of SOT and then each segment up to SOD, 0xFF93, and returns the first data
  // byte after it.
  size_t at = part.start + 12;
  while (Be(file, at, 2) != 0xFF93) at += 2 + Be(file, at + 2, 2);
  return at + 2;
}

Bytes Segment(uint16_t marker, const Bytes& body) {
  Bytes b;
  PutBe(b, marker, 2);
  // The length counts itself and the body but not the marker: an 8-byte body gives 10.
  PutBe(b, body.size() + 2, 2);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

namespace {

// The style's parameters after its style byte: levels, code-blocks and
// their style, the 5/3 filter, precincts.
Bytes Parameters(const Style& s) {
  Bytes b = {s.levels, s.codeBlock, s.codeBlock, s.codeBlockStyle, 1};
  b.insert(b.end(), s.precincts.begin(), s.precincts.end());
  return b;
}

}  // namespace

Bytes Cod(const Style& s) {
  // Scod is 1 only when precinct sizes are given; the multiple-component transform byte is 0.
  Bytes body = {uint8_t(s.precincts.empty() ? 0 : 1), s.order};
  PutBe(body, s.layers, 2);
  body.push_back(0);
  const Bytes p = Parameters(s);
  body.insert(body.end(), p.begin(), p.end());
  return Segment(0xFF52, body);
}

Bytes Coc(const Style& s) {
  // The component index takes one byte, which holds while there are fewer than 257 components.
  Bytes body = {0, uint8_t(s.precincts.empty() ? 0 : 1)};
  const Bytes p = Parameters(s);
  body.insert(body.end(), p.begin(), p.end());
  return Segment(0xFF53, body);
}

Bytes HandBuilt(uint32_t width, uint32_t height, uint32_t tile, const Style& main, const Bytes& mainSegments,
                const Bytes& tileSegments, const std::vector<Component>& comps, const Bytes& data, uint8_t exponent) {
  // A tile of 0 means a single tile that covers the whole picture.
  if (tile == 0) tile = std::max(width, height);
  Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
  // SIZ is 38 bytes plus 3 per component, with image and tile origins at 0.
  PutBe(b, 38 + 3 * comps.size(), 2);
  PutBe(b, 0, 2);
  for (uint32_t v : {width, height, 0u, 0u, tile, tile, 0u, 0u}) PutBe(b, v, 4);
  PutBe(b, comps.size(), 2);
  for (const Component& k : comps)
    b.insert(b.end(), {uint8_t((k.prec - 1) | (k.sgnd ? 0x80 : 0)), uint8_t(k.dx), uint8_t(k.dy)});
  const Bytes cod = Cod(main);
  b.insert(b.end(), cod.begin(), cod.end());
  Bytes qcd = {0x40};
  // One exponent byte per subband, three per level plus the lowest: 5 levels give 16 bytes, each
  // holding the exponent shifted up 3 bits.
  qcd.insert(qcd.end(), 3 * main.levels + 1u, uint8_t(exponent << 3));
  const Bytes q = Segment(0xFF5C, qcd);
  b.insert(b.end(), q.begin(), q.end());
  b.insert(b.end(), mainSegments.begin(), mainSegments.end());
  // Tiles per row times tiles per column, rounded up: 14000 x 14000 in tiles of 2000 gives 7 x 7 =
  // 49.
  const uint32_t tiles = ((width + tile - 1) / tile) * ((height + tile - 1) / tile);
  for (uint32_t t = 0; t < tiles; ++t) {
    b.insert(b.end(), {0xFF, 0x90, 0, 10});
    PutBe(b, t, 2);
    // Psot covers the 12 bytes of SOT, the 2 of SOD, the tile-part segments and the data; every
    // tile repeats the same segments and data, as part 0 of 1.
    PutBe(b, 14 + tileSegments.size() + data.size(), 4);
    b.insert(b.end(), {0, 1});
    b.insert(b.end(), tileSegments.begin(), tileSegments.end());
    b.insert(b.end(), {0xFF, 0x93});
    b.insert(b.end(), data.begin(), data.end());
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

Decoded DecodeWithOpenJpeg(const std::string& path) {
  char start[2] = {};
  std::ifstream(path, std::ios::binary).read(start, 2);
  // A file that starts with SOC, 0xFF4F, is read as a bare codestream; anything else is read as
  // JP2.
  const bool bare = uint8_t(start[0]) == 0xFF && uint8_t(start[1]) == 0x4F;
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(
      opj_create_decompress(bare ? OPJ_CODEC_J2K : OPJ_CODEC_JP2), opj_destroy_codec);
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
      opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE), opj_stream_destroy);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* raw = nullptr;
  if (!stream || !opj_setup_decoder(codec.get(), &parameters) || !opj_read_header(stream.get(), codec.get(), &raw))
    throw std::runtime_error("OpenJPEG cannot read " + path);
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(raw, opj_image_destroy);
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    throw std::runtime_error("OpenJPEG cannot decode " + path);
  Decoded d;
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec.get());
  d.numResolutions = int(info->m_default_tile_info.tccp_info[0].numresolutions);
  d.mct = int(info->m_default_tile_info.mct);
  d.reversible = int(info->m_default_tile_info.tccp_info[0].qmfbid);
  opj_destroy_cstr_info(&info);
  d.width = int(image->comps[0].w);
  d.height = int(image->comps[0].h);
  for (uint32_t c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& k = image->comps[c];
    // Every plane must be 8-bit unsigned and the size of the first, or the function throws.
    if (k.prec != 8 || k.sgnd || int(k.w) != d.width || int(k.h) != d.height)
      throw std::runtime_error("not 8-bit planes of one size");
    d.planes.emplace_back(k.data, k.data + size_t(k.w) * k.h);
  }
  return d;
}

// Takes y in [0, 1] and cb, cr centred on 0, clamps each channel to [0, 1] and scales it to 255: y
// 0.5 with cb = cr = 0 gives 127.5 in each channel.
Colour FromYcc(double y, double cb, double cr) {
  const Colour rgb = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
  return {255 * std::clamp(rgb[0], 0.0, 1.0), 255 * std::clamp(rgb[1], 0.0, 1.0), 255 * std::clamp(rgb[2], 0.0, 1.0)};
}


Colour Grey(double v) { return {v, v, v}; }

void ExpectPixels(const std::string& bmp, int width, int height,
                  const std::function<Colour(uint32_t x, uint32_t y)>& expected, double tolerance) {
  const Bytes bytes = ReadFile(bmp);
  QImage picture;
  // Qt decodes the BMP; the first channel that differs by more than the tolerance stops the check,
  // reporting its position and both values.
  ASSERT_TRUE(picture.loadFromData(bytes.data(), int(bytes.size()), "BMP"));
  ASSERT_EQ(picture.width(), width);
  ASSERT_EQ(picture.height(), height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Colour want = expected(uint32_t(x), uint32_t(y));
      const QRgb got = picture.pixel(x, y);
      const double have[3] = {double(qRed(got)), double(qGreen(got)), double(qBlue(got))};
      for (int k = 0; k < 3; ++k) {
        ASSERT_LE(std::abs(have[k] - want[size_t(k)]), tolerance)
            << "channel " << k << " at " << x << "," << y << ": " << have[k] << " for " << want[size_t(k)];
      }
    }
}

void ExpectBitmap(const std::string& bmp, const Case& c) {
  const Bytes bytes = ReadFile(bmp);
  // 54 bytes are the 14-byte file header and the 40-byte information header, whose bits-per-pixel
  // field is byte 28: 8 for grey, 24 otherwise.
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[28], c.grey ? 8 : 24);
  ExpectPixels(bmp, c.width, c.height, c.expected, c.tolerance);
}

}  // namespace pellmar::test
