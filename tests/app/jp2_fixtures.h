// .jp2 files coded here by OpenJPEG's library from known samples, wrapped in
// the boxes of their colour case, and tuvik run on them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

namespace pellmar::test {

// ------------------------------------------------------------ the codec run

struct RunResult {
  bool ended = false;  // false: killed after the time limit
  int signal = 0;      // the signal that ended it, if any
  int exitCode = -1;
  std::string stderrText;
};

// Runs tuvik from input to output, its error stream into stderrPath, watched
// as RunWatched below.
RunResult RunCodec(const std::string& input, const std::string& output, const std::string& stderrPath);

// A run watched for its memory and time: past WatchdogBytes resident or
// WatchdogSeconds the codec is killed and the run fails, so a codec that
// ignores what a file costs fails here instead of starving the machine.
constexpr long WatchdogBytes = 2048L << 20;
constexpr int WatchdogSeconds = 60;

struct CodecRun {
  int exitCode = -1;       // -1: ended by a signal
  int signal = 0;          // the signal that ended it, if any
  bool killed = false;     // by the watchdog, for its memory or its time
  bool outOfTime = false;  // killed for its time
  long peakBytes = 0;      // resident
  std::string stderrText;
};

// Runs tuvik with its address space limited to that many bytes and its
// processor time to that many seconds, when given, its error stream in
// stderrPath, and its environment changed as StartProgram changes it.
CodecRun RunWatched(const std::string& input, const std::string& output, const std::string& stderrPath,
                    uint64_t addressSpace = UINT64_MAX, const std::vector<std::string>& environment = {},
                    unsigned processorSeconds = 0);

// A refusal reads headers only, in the sanitizer build too.
constexpr long RefusalPeakBytes = 64L << 20;

// The text as a regular expression that matches it alone.
std::string Escaped(const std::string& text);
// tuvik's line for a file whose conversion needs more memory than it has.
std::regex NoMemoryLine(const std::string& input);

// What a refused file leaves: the one line, exit status 1, nothing in the
// output folder, and a peak of memory that shows the refusal came before
// the file's memory or the library's work.
void ExpectRefused(const CodecRun& run, const std::regex& line, const std::string& outFolder);

// ------------------------------------------------------------ fixtures

struct Component {
  uint32_t dx = 1, dy = 1, prec = 8;
  bool sgnd = false;
};

// An image on the reference grid from (x0, y0) to (x1, y1) and its samples,
// row after row per component.
struct Image {
  uint32_t x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  uint32_t tile = 0;      // side of the coded tiles; 0: one tile
  uint32_t tileHeight = 0;  // of the coded tiles where not tile
  char tileParts = 0;     // tiles split into parts by OpenJPEG's flag 'R', 'L' or 'C'; 0: one part
  // How OpenJPEG codes it: resolutions, compression ratios of the quality
  // layers (0 for a lossless last one; none: one lossless layer), the side
  // of square precincts at every resolution (0: none), start-of-packet and
  // end-of-packet-header markers, packet lengths in tile-part headers, and
  // the progression.
  int resolutions = 2;
  std::vector<float> layers;
  int precinct = 0;
  int codeBlock = 64;  // side of the square code-blocks
  bool irreversible = false;  // the 9/7 wavelet
  bool sop = false, eph = false, plt = false;
  const char* progression = "LRCP";
  // A progression change for each layer, as OpenJPEG's encoder is told
  // "-POC T1=0,0,k,R,C,order" for k = 1 to the layers (31 at most): the
  // changes overlap, each up to its layer over every resolution and component.
  bool changePerLayer = false;
  std::vector<Component> comps;
  std::vector<std::vector<int32_t>> samples;

  uint32_t Width(size_t c) const { return Ceil(x1, comps[c].dx) - Ceil(x0, comps[c].dx); }
  uint32_t Height(size_t c) const { return Ceil(y1, comps[c].dy) - Ceil(y0, comps[c].dy); }
  // Sample (x, y) of component c made unsigned.
  int64_t At(size_t c, uint32_t x, uint32_t y) const {
    const int64_t v = samples[c][size_t(y) * Width(c) + x];
    return comps[c].sgnd ? v + (int64_t{1} << (comps[c].prec - 1)) : v;
  }
  double Max(size_t c) const { return std::ldexp(1.0, int(comps[c].prec)) - 1.0; }
  double Unit(size_t c, uint32_t x, uint32_t y) const { return double(At(c, x, y)) / Max(c); }

  static uint32_t Ceil(uint32_t a, uint32_t b) { return (a + b - 1) / b; }
};

Image RandomImage(uint32_t width, uint32_t height, std::vector<Component> comps, uint32_t seed);

// A lossless codestream of the image, coded by OpenJPEG's library.
std::vector<uint8_t> Codestream(const Image& image);

using Bytes = std::vector<uint8_t>;

void PutBe(Bytes& b, uint64_t v, int bytes);
// The big-endian number of that many bytes at b[at], and the same written.
uint32_t Be(const Bytes& b, size_t at, int bytes);
void SetBe(Bytes& b, size_t at, uint64_t v, int bytes);
Bytes Box(const char* type, const Bytes& payload);
Bytes Concat(std::initializer_list<Bytes> parts);

// A colour box naming an enumerated colour space, with any parameters.
Bytes Enumerated(uint32_t space, const std::vector<uint32_t>& parameters = {});

// A palette of entries by columns of the given depths, every component of
// the codestream's single index component mapped through its own column.
Bytes Palette(const std::vector<std::vector<uint32_t>>& entries, const std::vector<uint32_t>& depths);

struct ChannelDefinition {
  uint16_t channel, type, association;
};
Bytes Definitions(const std::vector<ChannelDefinition>& defs);

// A .jp2 file: the image header of the codestream's components, then the
// colour boxes, then the codestream.
Bytes Jp2(const Image& image, const Bytes& colourBoxes);
// The same around a codestream of the image given as it is, changed or not.
Bytes Jp2(const Image& image, const Bytes& colourBoxes, const Bytes& codestream);

// ------------------------------------------------------------ codestreams

// A tile-part header: where it starts in the file, and its Psot.
struct TilePart {
  size_t start;
  size_t length;
};

// The tile parts of a bare codestream, or of a .jp2 made by Jp2(), whose
// codestream box comes last.
std::vector<TilePart> TileParts(const Bytes& file, size_t codestreamSize);

// Where a tile part's data start: past the marker segments of its header
// and its start-of-data marker.
size_t DataStart(const Bytes& file, const TilePart& part);

Bytes Segment(uint16_t marker, const Bytes& body);

// A coding style: layers, wavelet levels, code-blocks of 2^(codeBlock + 2)
// square coded in that style (its flags: 0x02 contexts reset on each pass,
// 0x04 each pass terminated, ...), and each resolution's precinct exponents
// (PPx | PPy << 4, from the lowest resolution up); no precincts: one for
// each resolution.
struct Style {
  uint16_t layers = 1;
  uint8_t levels = 5;
  uint8_t codeBlock = 4;
  uint8_t codeBlockStyle = 0;
  std::vector<uint8_t> precincts;
  uint8_t order = 0;  // progression: 0 LRCP, 1 RLCP, 2 RPCL, 3 PCRL, 4 CPRL
};

// COD: the style's progression, no colour transform.
Bytes Cod(const Style& s);
// COC of component 0.
Bytes Coc(const Style& s);

// A codestream written by hand: the components (one of 8 bits: grey) in
// tiles of tile x tile (0: one tile), its main header's coding style and any
// segments after it, and every tile in one part whose header holds
// tileSegments, then the data. The quantization (none, that exponent for
// every subband) covers the main style's levels.
Bytes HandBuilt(uint32_t width, uint32_t height, uint32_t tile, const Style& main, const Bytes& mainSegments,
                const Bytes& tileSegments, const std::vector<Component>& comps = {Component{}},
                const Bytes& data = {0}, uint8_t exponent = 10);

// What OpenJPEG's own library decodes from a .jp2, or a bare codestream, of
// 8-bit unsigned components of one size, and how its first component was
// coded; throws
// where it cannot decode or the components are otherwise.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::vector<int>> planes;
  int numResolutions = 0;
  int mct = 0;
  int reversible = 0;  // 1 for the 5/3 filter
};
Decoded DecodeWithOpenJpeg(const std::string& path);

// ------------------------------------------------------------ colours

using Colour = std::array<double, 3>;  // red, green, blue from 0 to 255

// sYCC: nonlinear sRGB values from luma and colour differences, the
// differences around the middle of their range.
Colour FromYcc(double y, double cb, double cr);

Colour Grey(double v);

struct Case {
  std::string name;
  Image image;
  Bytes colourBoxes;
  bool bare = false;  // a codestream without the file format's boxes
  int width, height;  // of the bitmap
  bool grey;          // an 8-bit grey bitmap
  double tolerance;   // in levels
  std::function<Colour(uint32_t x, uint32_t y)> expected;
};

// A bitmap of that size, every pixel within tolerance levels of the colour
// expected (0: exactly it).
void ExpectPixels(const std::string& bmp, int width, int height,
                  const std::function<Colour(uint32_t x, uint32_t y)>& expected, double tolerance = 0);

// The bitmap of a case: its depth, its size, and every pixel within the
// case's tolerance of the colour expected.
void ExpectBitmap(const std::string& bmp, const Case& c);

}  // namespace pellmar::test
