// The memory a conversion will hold, told from the input's headers before it
// is taken. A file that needs more than the process can have is refused with
// the out-of-memory line at once, instead of growing until the system ends
// tuvik, or other programs, for want of memory: a small damaged file can
// declare an image of many gigabytes. The constants below, what they were
// measured on and how to measure them again: docs/codec-limits.md.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bmp.h"
#include "header_walk.h"

namespace tuvik {

// The threads the library decodes with beside the calling one, from its
// variable as it reads it (OPJ_NUM_THREADS: a number, at most twice the
// cores, or ALL_CPUS; none when unset) and the cores it counts, and the
// stack each new thread takes. One alone takes no share of the work.
struct Threads {
  unsigned count = 0;
  uint64_t stackBytes = 0;
};
Threads DecoderThreads(const char* variable, int cores);

// What decoding a codestream asks for, told from its headers.
struct DecodeDemand {
  // The decoder's work its headers declare at most, in seconds at the costs
  // below, and the work its bytes and picture allow. A lower bound where the
  // rest already refuses it.
  double seconds = 0, allowed = 0;
  // The peak bytes of converting it into a bitmap: the whole decoded image,
  // or the largest tile where it is decoded tile by tile
  // (DecodedTileByTile), with the library's data for every tile, the
  // code-blocks, precincts and packet iterator of the tile it decodes, and
  // what tuvik holds beside.
  uint64_t bytes = 0;
  // Of those bytes, the rows of the bitmap held while tiles narrower than
  // HoldingWidth are written (BitmapWriter::Hold), a tile high; without
  // them such tiles are written row by row.
  uint64_t heldBytes = 0;
  // The threads the library is told (SharedThreads), which the bytes and
  // seconds count: of those asked for, the ones its tiles keep busy.
  Threads threads;
};

// Samples of a tile converted at once: full rows, 64 at least. Samples of a
// picture interleaved for the bitmap at once: full rows, one at least.
constexpr uint64_t StripSamples = 65536, WriteSamples = 65536;
inline uint64_t StripRows(uint64_t tileWidth) {
  return std::max<uint64_t>(64, StripSamples / std::max<uint64_t>(tileWidth, 1));
}
// Tiles narrower than this, in pixels, would cost a write a row a good
// share of what their samples cost (a write some 300 ns, a sample's
// decoding 10 or more): their rows are held a tile row at a time instead.
constexpr uint64_t HoldingWidth = 256;

// The demand of a codestream whose main header could be read, decoded with
// as many of the threads asked for as it can use. Once the work passes what
// it allows, or the memory passes memoryLeft, the rest is not worked out.
DecodeDemand Demand(const Codestream& cs, bool coloursPerTile, const Threads& asked, uint64_t memoryLeft);

// The decoder's costs, measured on OpenJPEG 2.5 (docs/codec-limits.md): a
// packet read, even empty; a code-block visited, by a packet that is not
// empty (every one of its precinct's) or by the first layer's; a precinct
// built; a step of the packet iterator.
constexpr double PacketSeconds = 70e-9, VisitSeconds = 70e-9, PrecinctSeconds = 700e-9, StepSeconds = 20e-9;

// The library's threads take one job for each code-block and a share of
// each pass of the wavelet over a tile-component, and the calling thread
// waits for all of them at the end of each. Handing out a job and waiting
// for it costs some microseconds of processor time over the threads, a
// tile's waits more with each thread: over tiles or code-blocks of little
// work the threads cost several times what they share out (64 x 64 tiles
// at 50:1, five times the processor time with 8 threads). So the library
// is told threads only where the typical tile, the main header's largest,
// gives each of them ThreadWorkSeconds at least and each code-block
// JobWorkSeconds on average, none otherwise: a tile's work some 10 ns a
// sample and 250 ns a coded byte (the file's bytes spread over its tiles;
// 250 is lossless noise's), measured with 1 to 16 threads over tiles from
// 64 x 64 to 6000 x 6000 and code-blocks from 4 x 4 to 64 x 64.
constexpr double SharedSampleSeconds = 10e-9, SharedByteSeconds = 250e-9;
constexpr double ThreadWorkSeconds = 8e-3, JobWorkSeconds = 20e-6;
unsigned SharedThreads(unsigned asked, double tileSamples, double tileBytes, double tileCodeBlocks);
// Where they run, what handing out the jobs costs counts in the work and
// its allowance alike: PoolJobSeconds for each job and each thread, so
// that a file refused or converted without threads is so with them, and
// its time limit grows with what they cost.
constexpr double PoolJobSeconds = 10e-6;

// The work a file may declare: what its bytes carry, a packet, a precinct
// or a few code-block visits a byte; what its picture takes to decode and
// write when empty (some 10 ns a sample measured), five times over; and a
// second beside. Code-block visits up to what an honest coding of the
// picture makes come on top: OpenJPEG's encoder writes 100 layers at most,
// of code-blocks of 16 samples at least, 8 visits a sample with the
// code-blocks cut by the edges of tiles and precincts; and the picture's
// conversion to sRGB by the colours its file describes (Demand).
constexpr double WorkBase = 1, WorkPerByte = 2e-6, WorkPerSample = 50e-9, HonestVisitsPerSample = 8;
inline double WorkAllowed(uint64_t fileBytes, double samples) {
  return WorkBase + WorkPerByte * static_cast<double>(fileBytes) + WorkPerSample * samples;
}

// Past what the headers show (the passes packets give each code-block, the
// decoder's records of them), a decoding is bounded whatever the file makes
// the decoder do. Its processor time: twice its allowance, and 3 seconds
// beside, so that honest files, which take a third of it at most, all
// threads counted, on a busy machine too, convert on a machine three times
// slower than ours.
inline double TimeLimit(double allowed) { return 2 * allowed + 3; }
// Before that, reading its headers and working out its estimate: a second,
// and 2 microseconds a byte of its file. Honest headers of the most tiles,
// components and tile parts take a sixteenth of it at most (which:
// docs/codec-limits.md), and a header that makes the estimate's groups and
// changes many over its tiles cannot keep tuvik past it.
inline double HeaderSeconds(uint64_t fileBytes) { return 1 + 2e-6 * static_cast<double>(fileBytes); }
// Its memory beyond its estimate, in bytes of its file: honest files (100
// layers of 4 x 4 code-blocks, every pass terminated, as OpenJPEG's encoder
// writes them) stay 54 bytes a byte and more under the estimate, while a
// file that gives code-blocks empty passes past their bit-planes takes some
// 100 bytes a byte.
constexpr double DataPerByte = 16;
// Its memory: the estimate half as much again, so that honest files, which
// come within a few percent of it, peak at three quarters of the limit at
// most, under another allocator too; and DataPerByte beside.
constexpr double DataSlack = 1.5;
uint64_t DataLimit(uint64_t estimate, uint64_t fileBytes);

// The peak bytes of coding a bitmap in tiles of tileSide at most: its
// run-length indices, held whole, and one tile.
uint64_t EncodeBytes(const BitmapInfo& bitmap, int tileSide);

}  // namespace tuvik
