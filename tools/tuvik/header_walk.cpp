#include "header_walk.h"

#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <optional>

#include "regular_file.h"

namespace tuvik {

namespace {

uint16_t Be16(const unsigned char* b) { return static_cast<uint16_t>(b[0] << 8 | b[1]); }

uint32_t Be32(const unsigned char* b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

// A marker code as FFxx.
std::string Hex(uint16_t code) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", unsigned{code});
  return text;
}

bool ReadAt(int fd, unsigned char* out, size_t size, uint64_t at) {
  return pread(fd, out, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
}

constexpr uint16_t Soc = 0xFF4F, Siz = 0xFF51, Cod = 0xFF52, Coc = 0xFF53, Poc = 0xFF5F, Sot = 0xFF90,
                   Sod = 0xFF93, Eoc = 0xFFD9;
constexpr uint32_t Jp2c = 0x6A703263, Jp2h = 0x6A703268, Ihdr = 0x69686472, Pclr = 0x70636C72, Cdef = 0x63646566,
                   Colr = 0x636F6C72, Cmap = 0x636D6170;

// A regular file read through a buffer: the walk reads every tile-part
// header, and a file may hold tens of thousands.
class Source {
 public:
  explicit Source(const std::string& path) {
    const RegularFile file = OpenRegular(path);
    FFd = file.fd;
    FSize = file.size;
  }
  ~Source() {
    if (FFd >= 0) close(FFd);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  uint64_t Size() const { return FSize; }
  // Bytes left from at: none past the end.
  uint64_t Left(uint64_t at) const { return at < FSize ? FSize - at : 0; }

  bool Read(uint64_t at, unsigned char* out, size_t size) {
    if (Left(at) < size) return false;
    while (size > 0) {
      if (at < FStart || at >= FStart + FHave) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof FBuffer, Left(at)));
        if (!ReadAt(FFd, FBuffer, want, at)) return false;
        FStart = at;
        FHave = want;
      }
      const size_t part = std::min<size_t>(size, static_cast<size_t>(FStart + FHave - at));
      std::memcpy(out, FBuffer + (at - FStart), part);
      at += part;
      out += part;
      size -= part;
    }
    return true;
  }

  // Where from `at` on the first two bytes a and b lie in a row with the
  // ten after them making test true; nothing when none do.
  template <typename Test>
  std::optional<uint64_t> Find(uint64_t at, unsigned char a, unsigned char b, Test test) {
    constexpr size_t Chunk = 1 << 20, Tail = 12;
    std::vector<unsigned char> chunk(Chunk + Tail);
    for (; Left(at) >= Tail; at += Chunk) {
      const size_t have = static_cast<size_t>(std::min<uint64_t>(Chunk + Tail, Left(at)));
      if (!ReadAt(FFd, chunk.data(), have, at)) return std::nullopt;
      const unsigned char* p = chunk.data();
      const unsigned char* const end = p + have - Tail + 1;
      while ((p = static_cast<const unsigned char*>(std::memchr(p, a, static_cast<size_t>(end - p))))) {
        if (p[1] == b && test(p + 2)) return at + static_cast<uint64_t>(p - chunk.data());
        ++p;
      }
    }
    return std::nullopt;
  }

 private:
  int FFd = -1;
  uint64_t FSize = 0;
  unsigned char FBuffer[1 << 16];
  uint64_t FStart = 0;
  size_t FHave = 0;
};

struct Box {
  uint32_t type;
  uint64_t body, end;
  bool fits;  // within the bound it was read in; where not, end is that bound
};

// The box at `at`, read within [at, bound): nothing where its header is not.
std::optional<Box> ReadBox(Source& file, uint64_t at, uint64_t bound) {
  unsigned char head[16];
  if (bound - at < 8 || !file.Read(at, head, 8)) return std::nullopt;
  uint64_t length = Be32(head), body = at + 8;
  if (length == 1) {
    if (bound - at < 16 || !file.Read(at + 8, head + 8, 8)) return std::nullopt;
    length = uint64_t{Be32(head + 8)} << 32 | Be32(head + 12);
    body += 8;
  } else if (length == 0) {
    length = bound - at;
  }
  if (length < body - at) return std::nullopt;
  const bool fits = length <= bound - at;
  return Box{Be32(head + 4), body, fits ? at + length : bound, fits};
}

// A .jp2's boxes as its decoder reads them: up to the codestream's, which
// runs to the end of the file whatever its length says; the first image
// header counts. Where the codestream starts, and where its box says it
// ends (the end of the file where it says nothing or more).
std::optional<uint64_t> ReadBoxes(Source& file, Codestream& cs, uint64_t& width, uint64_t& height, uint64_t& boxEnd) {
  for (uint64_t at = 0;;) {
    const std::optional<Box> box = ReadBox(file, at, file.Size());
    if (!box) return std::nullopt;
    if (box->type == Jp2c) {
      boxEnd = box->end;
      return box->body;
    }
    if (!box->fits) return std::nullopt;
    at = box->end;
    if (box->type != Jp2h) continue;
    // A box that does not fit ends the header: what it would hold is left
    // to the decoder.
    for (std::optional<Box> inner = ReadBox(file, box->body, box->end); inner && inner->fits;
         inner = ReadBox(file, inner->end, box->end)) {
      unsigned char b[8];
      const uint64_t size = inner->end - inner->body;
      if (inner->type == Ihdr && width == 0 && height == 0 && size >= 8 && file.Read(inner->body, b, 8)) {
        height = Be32(b);
        width = Be32(b + 4);
      } else if (inner->type == Pclr) {
        cs.wholeColours = true;
        if (size >= 3 && file.Read(inner->body, b, 3)) {
          cs.paletteChannels = std::max<uint64_t>(cs.paletteChannels, b[2]);
          unsigned char depths[255];
          if (cs.paletteDepths.empty() && size >= 3u + b[2] && file.Read(inner->body + 3, depths, b[2]))
            for (size_t i = 0; i < b[2]; ++i) cs.paletteDepths.push_back((depths[i] & 0x7Fu) + 1u);
        }
      } else if (inner->type == Cmap && cs.paletteSources.empty()) {
        for (uint64_t at = inner->body; at + 4 <= inner->end && cs.paletteSources.size() < 255; at += 4)
          if (file.Read(at, b, 4)) cs.paletteSources.push_back(Be16(b));
      } else if (inner->type == Cdef) {
        cs.wholeColours = true;
        const uint64_t count = cs.channelsDefined || size < 2 || !file.Read(inner->body, b, 2) ? 0 : Be16(b);
        cs.channelsDefined = true;
        for (uint64_t i = 0; i < count && 2 + 6 * (i + 1) <= size && file.Read(inner->body + 2 + 6 * i, b, 6); ++i)
          cs.channelDefinitions.push_back({Be16(b), Be16(b + 2), Be16(b + 4)});
      } else if (inner->type == Colr) {
        // Enumerated sRGB or grey; boxes that differ leave the colours to
        // the whole image.
        const uint32_t enumerated =
            size >= 7 && file.Read(inner->body, b, 7) && b[0] == 1 ? Be32(b + 3) : Enumerated::None;
        if (!cs.coloursGiven) cs.firstColours = enumerated;
        cs.coloursGiven = true;
        if ((enumerated == Enumerated::Srgb || enumerated == Enumerated::Grey) &&
            (cs.enumeratedColours == Enumerated::None || cs.enumeratedColours == enumerated))
          cs.enumeratedColours = enumerated;
        else
          cs.wholeColours = true;
      }
    }
  }
}

// The size marker segment at `at`, checked as the decoder checks it.
bool ReadSiz(Source& file, uint64_t at, Codestream& cs) {
  unsigned char siz[40];
  if (!file.Read(at, siz, sizeof siz)) return false;
  const uint64_t length = Be16(siz + 2), count = Be16(siz + 38);
  if (count < 1 || count > 16384 || length != 38 + 3 * count) return false;
  cs.x1 = Be32(siz + 6);
  cs.y1 = Be32(siz + 10);
  cs.x0 = Be32(siz + 14);
  cs.y0 = Be32(siz + 18);
  cs.tdx = Be32(siz + 22);
  cs.tdy = Be32(siz + 26);
  cs.tx0 = Be32(siz + 30);
  cs.ty0 = Be32(siz + 34);
  if (cs.x0 >= cs.x1 || cs.y0 >= cs.y1 || cs.tdx == 0 || cs.tdy == 0 || cs.tx0 > cs.x0 || cs.ty0 > cs.y0 ||
      cs.tx0 + cs.tdx <= cs.x0 || cs.ty0 + cs.tdy <= cs.y0)
    return false;
  if (cs.TilesX() > 65535 / cs.TilesY()) return false;  // more than tile-part headers can name
  std::vector<unsigned char> comps(3 * count);
  if (!file.Read(at + sizeof siz, comps.data(), comps.size())) return false;
  for (size_t c = 0; c < count; ++c) {
    const Component k{(comps[3 * c] & 0x7Fu) + 1u, comps[3 * c + 1], comps[3 * c + 2]};
    if (k.prec > 31 || k.dx < 1 || k.dy < 1) return false;
    cs.comps.push_back(k);
  }
  return true;
}

// A coding style from its style byte and the parameters after it; nothing
// where the decoder refuses it.
std::optional<CodingStyle> ReadStyle(unsigned char scod, const unsigned char* p, size_t size) {
  if (size < 5) return std::nullopt;
  CodingStyle s;
  s.resolutions = static_cast<uint8_t>(p[0] + 1);
  s.cbw = static_cast<uint8_t>(p[1] + 2);
  s.cbh = static_cast<uint8_t>(p[2] + 2);
  if (s.resolutions > 33 || s.cbw > 10 || s.cbh > 10 || s.cbw + s.cbh > 12) return std::nullopt;
  if (scod & 1) {
    if (size < 5u + s.resolutions) return std::nullopt;
    for (size_t r = 0; r < s.resolutions; ++r) {
      s.precincts[r] = p[5 + r];
      if (r > 0 && ((p[5 + r] & 0xF) == 0 || (p[5 + r] >> 4) == 0)) return std::nullopt;
    }
  }
  return s;
}

// Bytes the library is to be given at `at`: in the last patch where it
// covers them (segments moved, then edited), or in a patch of their own.
void SetPatch(std::vector<Patch>& patches, uint64_t at, std::vector<unsigned char> bytes) {
  if (!patches.empty()) {
    Patch& last = patches.back();
    if (at >= last.at && at + bytes.size() <= last.at + last.bytes.size()) {
      std::copy(bytes.begin(), bytes.end(), last.bytes.begin() + static_cast<std::ptrdiff_t>(at - last.at));
      return;
    }
  }
  patches.push_back({at, std::move(bytes)});
}

// A COD, COC or POC segment's body, at `at` in what the library is given,
// into the coding it belongs to. A change's layer end is read as the
// decoder reads it, capped at the layers known by then (unstyledLayers
// where the coding has no COD yet); its component end of 0, which stands
// for every component, is given the library as their count, the only way
// it reads them all. What puts a change outside the standard's ranges, in
// the main header or in the part headers of a tile, is returned.
std::string ReadCoding(uint16_t marker, const unsigned char* b, size_t size, size_t componentCount,
                       uint32_t unstyledLayers, uint64_t at, std::optional<uint32_t> tile, Coding& coding,
                       std::vector<Patch>& patches) {
  const size_t cb = componentCount > 256 ? 2 : 1;  // bytes of a component index
  auto component = [cb](const unsigned char* p) { return cb == 2 ? uint32_t{Be16(p)} : uint32_t{p[0]}; };
  if (marker == Cod) {
    const std::optional<CodingStyle> style =
        size < 5 || Be16(b + 2) == 0 ? std::nullopt : ReadStyle(b[0], b + 5, size - 5);
    if (!style) {
      coding.styleUnread = true;
      return {};
    }
    coding.styled = true;
    coding.layers = Be16(b + 2);
    coding.order = static_cast<Order>(std::min<unsigned>(b[1], 4));
    coding.style = *style;
    coding.components.clear();
  } else if (marker == Coc) {
    if (size < cb + 1 || component(b) >= componentCount) return {};
    if (const std::optional<CodingStyle> style = ReadStyle(b[cb], b + cb + 1, size - cb - 1))
      coding.components.emplace_back(component(b), *style);
  } else if (marker == Poc) {
    const size_t entry = 5 + 2 * cb;
    const uint32_t known = coding.styled ? coding.layers : unstyledLayers, all = cb == 2 ? 16384 : 256;
    std::string problem;
    for (size_t i = 0; i + entry <= size; i += entry) {
      const unsigned char* p = b + i;
      const uint32_t rs = p[0], cs = component(p + 1), le = Be16(p + 1 + cb), re = p[3 + cb],
                     written = component(p + 4 + cb), order = p[4 + 2 * cb], ce = written == 0 ? all : written;
      if (problem.empty()) {
        auto range = [](uint32_t x, uint32_t y) {
          return " (from " + std::to_string(x) + " to " + std::to_string(y) + ")";
        };
        if (le == 0)
          problem = "has a layer end of 0";
        else if (rs >= re)
          problem = "covers no resolution" + range(rs, re);
        else if (re > 33)
          problem = "ends past the 33 resolutions there can be (at " + std::to_string(re) + ")";
        else if (cs >= componentCount)
          problem = "starts past the " + std::to_string(componentCount) + " components (at " + std::to_string(cs) + ")";
        else if (cs >= ce)
          problem = "covers no component" + range(cs, ce);
        else if (order > 4)
          problem = "has the progression order " + std::to_string(order) + ", of the five from 0 to 4";
        if (!problem.empty())
          problem = "its progression change " + std::to_string(coding.progressions.size() + 1) +
                    (tile ? " in the part headers of tile " + std::to_string(*tile) : " in the main header") + " " +
                    problem;
      }
      uint32_t given = written;
      if (written == 0) {
        given = std::min<uint32_t>(static_cast<uint32_t>(componentCount), cb == 2 ? 0xFFFF : 0xFF);
        SetPatch(patches, at + i + 4 + cb,
                 cb == 2 ? std::vector<unsigned char>{static_cast<unsigned char>(given >> 8),
                                                      static_cast<unsigned char>(given)}
                         : std::vector<unsigned char>{static_cast<unsigned char>(given)});
      }
      coding.progressions.push_back({rs, re, cs, std::min<uint32_t>(given, static_cast<uint32_t>(componentCount)),
                                     std::min(le, known), static_cast<Order>(std::min<unsigned>(order, 4)),
                                     written == 0 && given < componentCount});
    }
    return problem;
  }
  return {};
}

// A marker segment: its code, where it lies in the file and where the
// library is given it, and its length field.
struct Segment {
  uint16_t marker;
  uint64_t from, at;
  uint16_t length;
};

// A header's segments in the order the library is to read them. The
// decoder caps a POC's layers at those known when it reads it, none in the
// main header before its COD, so a POC ahead of the last COD is moved after
// it; the bytes so arranged go to patches. Between segments of the main
// header may lie codes the decoder scans past (FF30, an unknown marker and
// what its length seems to cover): each such run goes along with the
// segment before it, and starting with a code, is scanned past wherever it
// stands. The header's length, and so every position after it, stays.
std::vector<Segment> Presented(Source& file, std::vector<Segment> segments, std::vector<Patch>& patches) {
  size_t lastCod = segments.size(), first = segments.size();
  for (size_t i = 0; i < segments.size(); ++i)
    if (segments[i].marker == Cod) lastCod = i;
  for (size_t i = 0; i < lastCod && first == segments.size(); ++i)
    if (segments[i].marker == Poc) first = i;
  if (lastCod == segments.size() || first >= lastCod) return segments;
  const uint64_t start = segments[first].from;
  std::vector<unsigned char> original(segments[lastCod].from + 2 + segments[lastCod].length - start);
  if (!file.Read(start, original.data(), original.size())) return segments;
  // Each segment with the bytes scanned past after it, up to the next.
  auto end = [&](size_t i) { return i < lastCod ? segments[i + 1].from : segments[i].from + 2 + segments[i].length; };
  std::vector<std::pair<Segment, uint64_t>> arranged;
  for (const bool pocs : {false, true})
    for (size_t i = first; i <= lastCod; ++i)
      if ((segments[i].marker == Poc) == pocs) arranged.emplace_back(segments[i], end(i));
  Patch patch{start, {}};
  for (auto& [s, to] : arranged) {
    const auto from = original.begin() + static_cast<std::ptrdiff_t>(s.from - start);
    s.at = start + patch.bytes.size();
    patch.bytes.insert(patch.bytes.end(), from, from + static_cast<std::ptrdiff_t>(to - s.from));
  }
  patches.push_back(std::move(patch));
  for (size_t i = 0; i < arranged.size(); ++i) segments[first + i] = arranged[i].first;
  return segments;
}

// A header's COD, COC and POC segments, as presented, into coding; what
// puts a change outside the standard's ranges, or nothing.
std::string ReadCodings(Source& file, const std::vector<Segment>& segments, size_t componentCount,
                        uint32_t unstyledLayers, std::optional<uint32_t> tile, Coding& coding,
                        std::vector<Patch>& patches) {
  std::string problem;
  std::vector<unsigned char> body;
  for (const Segment& s : segments) {
    if (s.marker != Cod && s.marker != Coc && s.marker != Poc) continue;
    body.resize(s.length - 2u);
    if (!file.Read(s.from + 4, body.data(), body.size())) continue;
    const std::string found =
        ReadCoding(s.marker, body.data(), body.size(), componentCount, unstyledLayers, s.at + 4, tile, coding, patches);
    if (problem.empty()) problem = found;
  }
  return problem;
}

// Where the decoder reads each marker it knows: in the main header before
// its size marker, in the rest of it, in a tile-part header.
enum Place : uint8_t { BeforeSize = 1, MainHeader = 2, PartHeader = 4 };
constexpr uint8_t Anywhere = MainHeader | PartHeader;
struct KnownMarker {
  uint16_t code;
  uint8_t places;
};
constexpr KnownMarker KnownMarkers[] = {
    {Siz, BeforeSize},
    // COD, COC, RGN, QCD, QCC, POC, COM, MCT, MCC, MCO
    {Cod, Anywhere}, {Coc, Anywhere}, {0xFF5E, Anywhere}, {0xFF5C, Anywhere}, {0xFF5D, Anywhere},
    {Poc, Anywhere}, {0xFF64, Anywhere}, {0xFF74, Anywhere}, {0xFF75, Anywhere}, {0xFF77, Anywhere},
    // TLM, PLM, PPM, CRG, CBD, CAP, CPF
    {0xFF55, MainHeader}, {0xFF57, MainHeader}, {0xFF60, MainHeader}, {0xFF63, MainHeader},
    {0xFF78, MainHeader}, {0xFF50, MainHeader}, {0xFF59, MainHeader},
    // PLT, PPT
    {0xFF58, PartHeader}, {0xFF61, PartHeader},
    // The first tile part ends the main header; a start of packet is
    // refused wherever it stands.
    {Sot, MainHeader}, {0xFF91, 0},
};

// Where the decoder reads the code; nothing for a code it does not know.
std::optional<uint8_t> PlacesOf(uint16_t code) {
  for (const KnownMarker& m : KnownMarkers)
    if (m.code == code) return m.places;
  return std::nullopt;
}

// The main header after the start of the codestream at `at`, read as the
// decoder reads it: a code it knows and allows where it stands is read with
// its length, the size marker first. Any other code (FF30 to FF3F, an end
// marker, one it does not know) starts a scan, two bytes at a time from the
// code, to the next code it knows, which must be allowed there: what an
// unknown marker's length seems to cover is read, not skipped, and the
// coding segments found so count. Before the size marker the scan passes
// only words below FF00. Its coding is read as presented to the library
// (see Presented). Where the first tile part starts; nothing, with the
// reason in cs.unreadable, or in cs.damage for a progression change out of
// range, where the header is refused.
std::optional<uint64_t> ReadMainHeader(Source& file, uint64_t at, uint64_t width, uint64_t height, Codestream& cs) {
  uint8_t place = BeforeSize;
  auto refuse = [&](const char* why = nullptr) -> std::optional<uint64_t> {
    cs.unreadable = why                  ? why
                    : place == MainHeader ? "its main header is cut short or damaged"
                                          : "its size marker is damaged";
    return std::nullopt;
  };
  std::vector<Segment> segments;
  // Packed packet headers (PPM) that hold no byte, every count (Nppm) 0,
  // and that the decoder merges otherwise, by their distinct indices
  // (Zppm): it then asks for an empty buffer, which its allocator refuses.
  bool packed = false, packedEmpty = true;
  std::bitset<256> packedIndices;
  std::vector<unsigned char> body;
  unsigned char word[2];
  for (;;) {
    if (!file.Read(at, word, 2) || Be16(word) < 0xFF00) return refuse();
    std::optional<uint8_t> places = PlacesOf(Be16(word));
    while (!places) {
      at += 2;
      if (!file.Read(at, word, 2)) return refuse();
      if (Be16(word) < 0xFF00) continue;
      places = PlacesOf(Be16(word));
      if (!places && place != MainHeader) return refuse();
    }
    const uint16_t marker = Be16(word);
    if (!(*places & place)) return refuse();
    if (marker == Sot) break;
    if (!file.Read(at + 2, word, 2) || Be16(word) < 2 || file.Left(at + 2) < Be16(word)) return refuse();
    const uint16_t length = Be16(word);
    if (marker == Siz) {
      if (!ReadSiz(file, at, cs)) return refuse();
      // The decoder requires the image header to agree.
      if (width != 0 && height != 0 && (width != cs.x1 - cs.x0 || height != cs.y1 - cs.y0))
        return refuse("its image header and size marker disagree");
      place = MainHeader;
    } else {
      segments.push_back({marker, at, at, length});
    }
    if (marker == 0xFF60) {
      body.resize(length - 2u);
      if (!file.Read(at + 4, body.data(), body.size())) return refuse();
      packed = true;
      packedEmpty = packedEmpty && body.size() >= 5 && (body.size() - 1) % 4 == 0 && !packedIndices[body[0]] &&
                    std::all_of(body.begin() + 1, body.end(), [](unsigned char b) { return b == 0; });
      if (!body.empty()) packedIndices.set(body[0]);
    }
    at += 2 + length;
  }
  if (packed && packedEmpty) return refuse("its packed packet headers (PPM) are empty");
  cs.damage = ReadCodings(file, Presented(file, std::move(segments), cs.patches), cs.comps.size(), 0, std::nullopt,
                          cs.main, cs.patches);
  if (cs.main.styleUnread) cs.unreadStyle = "in the main header";
  if (!cs.damage.empty()) return std::nullopt;
  return at;
}

// A tile-part header's segments from at to the start of data, the coding
// ones read into coding as presented to the library (see Presented), those
// known before it from the main header's unstyledLayers where the tile has
// no COD yet. Where the start of data lies; nothing when the segments break
// off or pass limit first, or at a code the decoder cannot read in a part
// header, which goes to foreign: it reads every code there with a length
// and has no scan. What puts a progression change out of range goes to
// problem.
std::optional<uint64_t> ReadPartHeader(Source& file, uint64_t at, uint64_t limit, size_t componentCount,
                                       uint32_t unstyledLayers, uint32_t tile, Coding& coding,
                                       std::vector<Patch>& patches, uint16_t& foreign, std::string& problem) {
  std::vector<Segment> segments;
  for (;;) {
    unsigned char segment[4];
    if (at + 2 > limit || !file.Read(at, segment, 2)) return std::nullopt;
    const uint16_t marker = Be16(segment);
    if (marker == Sod) break;
    if (segment[0] != 0xFF) return std::nullopt;
    if (const std::optional<uint8_t> places = PlacesOf(marker); !places || !(*places & PartHeader)) {
      foreign = marker;
      return std::nullopt;
    }
    if (at + 4 > limit || !file.Read(at + 2, segment + 2, 2)) return std::nullopt;
    const uint16_t length = Be16(segment + 2);
    if (length < 2 || at + 2 + length > limit) return std::nullopt;
    segments.push_back({marker, at, at, length});
    at += 2 + length;
  }
  problem = ReadCodings(file, Presented(file, std::move(segments), patches), componentCount, unstyledLayers, tile,
                        coding, patches);
  return at;
}

struct Tile {
  uint32_t read = 0;   // parts read whole, which come numbered 0 up
  uint32_t count = 0;  // the parts the decoder reads of it; 0 while not counted
  bool cut = false;    // a part of it, or its header, ends past the file

  bool Done() const { return count != 0 && read == count; }
};

// A tile-part marker segment's fields after its code, as the decoder takes them.
bool ValidSot(const unsigned char* p, uint64_t tileCount) { return Be16(p) == 10 && Be16(p + 2) < tileCount; }

// Whether the next part of the tile after `at` numbers itself as its tile's
// count (TPsot == TNsot), as older writers did: the decoder looks once, when
// the first tile it completes is complete, and then counts one more part for
// every tile. Its look stops at whatever does not lead on to that part.
bool NumberedAsTheCount(Source& file, uint64_t at, uint64_t tile, uint64_t tileCount) {
  for (;;) {
    unsigned char sot[12];
    if (!file.Read(at, sot, sizeof sot) || Be16(sot) != Sot || !ValidSot(sot + 2, tileCount)) return false;
    if (Be16(sot + 4) == tile) return sot[10] == sot[11];
    const uint64_t psot = Be32(sot + 6);
    if (psot < 14) return false;
    at += psot;
  }
}

// Which tiles hold a sample of some component: with components subsampled a
// tile may hold none, and encoders then write no part for it. Worked out by
// the components' steps, so that a header of many tiles and components
// costs no more than one of each.
class SampledTiles {
 public:
  explicit SampledTiles(const Codestream& cs) : FColumns(cs.TilesX()), FRows(cs.TilesY()) {
    std::bitset<256> dys;
    for (const Component& c : cs.comps) {
      FSteps[c.dx].set(c.dy);
      dys.set(c.dy);
    }
    for (uint32_t d = 1; d < 256; ++d) {
      if (FSteps[d].any()) {
        FDxs.push_back(d);
        for (uint64_t p = 0; p < FColumns.size(); ++p)
          FColumns[p][d] = Covers(cs.tx0 + p * cs.tdx, cs.tdx, cs.x0, cs.x1, d);
      }
      if (dys[d])
        for (uint64_t q = 0; q < FRows.size(); ++q) FRows[q][d] = Covers(cs.ty0 + q * cs.tdy, cs.tdy, cs.y0, cs.y1, d);
    }
  }

  bool Holds(uint64_t tile) const {
    const std::bitset<256>& column = FColumns[tile % FColumns.size()];
    const std::bitset<256>& row = FRows[tile / FColumns.size()];
    return std::any_of(FDxs.begin(), FDxs.end(), [&](uint32_t dx) { return column[dx] && (FSteps[dx] & row).any(); });
  }

 private:
  // Whether [start, start + size) within [low, high) holds a multiple of step.
  static bool Covers(uint64_t start, uint64_t size, uint64_t low, uint64_t high, uint64_t step) {
    const uint64_t from = std::max(start, low), to = std::min(start + size, high);
    return (from + step - 1) / step < (to + step - 1) / step;
  }

  std::array<std::bitset<256>, 256> FSteps;       // by a component's dx, its dy
  std::vector<uint32_t> FDxs;                     // the dx in use
  std::vector<std::bitset<256>> FColumns, FRows;  // by dx or dy: whether a tile column or row holds a sample
};

// What the walk over the tile parts knows of them so far.
struct PartsRead {
  explicit PartsRead(const Codestream& cs)
      : tileCount(cs.TilesX() * cs.TilesY()), tiles(tileCount), sampled(cs) {}

  bool ValidSot(const unsigned char* p) const { return tuvik::ValidSot(p, tileCount); }

  const uint64_t tileCount;
  std::vector<Tile> tiles;
  const SampledTiles sampled;
  uint32_t numbering = 0;       // 1 once parts are found numbered as their count
  bool numberingKnown = false;  // the decoder has looked for that
  bool closed = false;          // the end marker follows the last part
  bool toTheEnd = false;        // the last part runs to the end of the codestream
  bool cutUnknown = false;
  uint64_t trailing = 0;         // bytes after the last part that are neither a part nor the end marker
  uint64_t lastEnd = 0;          // where the last part read whole ends
  std::optional<size_t> latest;  // the tile of the last part read
};

// A part of tile index, numbered part of count, read whole up to end: as
// one of the parts the decoder reads of the tile, or why it is not.
std::string CountPart(Source& file, PartsRead& r, uint32_t index, uint32_t part, uint32_t count, uint64_t psot,
                      uint64_t end) {
  Tile& tile = r.tiles[index];
  const std::string name = "tile " + std::to_string(index);
  if (!r.sampled.Holds(index)) return name + " holds no sample, yet it has a part";
  if (tile.Done())
    return name + " has a part beyond its count of " + std::to_string(tile.count) + ", which would be left out";
  if (part != tile.read)
    return name + " has its part " + std::to_string(part) + " where its part " + std::to_string(tile.read) +
           " belongs";
  if (count != 0) {
    const uint32_t counted = count + r.numbering;
    if (tile.count != 0 && counted != tile.count)
      return "the parts of " + name + " disagree on their number (" + std::to_string(tile.count) + ", then " +
             std::to_string(counted) + ")";
    if (part >= counted)
      return name + " has its part " + std::to_string(part) + " numbered past its count of " +
             std::to_string(counted);
    tile.count = counted;
  }
  ++tile.read;
  if (tile.Done() && !r.numberingKnown) {
    r.numberingKnown = true;
    if (psot != 0 && NumberedAsTheCount(file, end, index, r.tileCount)) {
      r.numbering = 1;
      for (Tile& t : r.tiles) t.count += t.count != 0;
    }
  }
  return {};
}

// A part of tile whose data start at sod and run to the end of the
// codestream, the file's, whatever the bytes hold: the decoder takes the
// data to the end less two bytes, the end marker's place, marker or not,
// and the file is given to it as it is. It ends with the marker where at
// most two stray bytes follow it there, or, in a .jp2, at the end its
// codestream box gives, which other boxes may follow. Why it cannot be
// read so, or nothing.
std::string ReadToTheEnd(Source& file, PartsRead& r, Tile& tile, uint64_t sod, uint64_t boxEnd) {
  tile.cut = file.Size() < sod + 4;
  for (const uint64_t last : {file.Size(), boxEnd}) {
    unsigned char tail[4];
    const uint64_t count = last >= sod + 4 ? std::min<uint64_t>(sizeof tail, last - (sod + 2)) : 0;
    if (!tile.cut && count > 0 && file.Read(last - count, tail, static_cast<size_t>(count)))
      for (size_t i = 0; i + 1 < count; ++i) r.closed = r.closed || Be16(tail + i) == Eoc;
  }
  r.toTheEnd = true;
  r.lastEnd = file.Size();
  // What looks like a part there is data to the decoder: a part its tile
  // still lacks was then left out. Anything else (another codestream, a
  // box, stray bytes) is read past as the decoder does.
  const auto lacked = [&](const unsigned char* p) {
    return r.ValidSot(p) && !r.tiles[Be16(p + 2)].Done() && p[8] == r.tiles[Be16(p + 2)].read;
  };
  if (file.Find(sod + 2, 0xFF, 0x90, lacked))
    return "a tile part that runs to the end of the codestream is followed by another";
  return {};
}

// Once the parts are read: why tiles are missing, or nothing. A counted
// tile is whole once the decoder has read its count of parts. One not
// counted is whole where the end marker follows the last part, or where the
// file ends right there, or one or two stray bytes after, with every tile
// and every count met: nothing then tells it from a file written without
// the marker. Otherwise the tile read last may go on; tiles left for
// another's part before it are taken as whole, as the decoder takes them,
// unless the tile read last has its count. A tile that holds no sample has
// no part.
std::string Missing(const PartsRead& r) {
  uint64_t missing = 0;
  for (size_t i = 0; i < r.tiles.size(); ++i) {
    const Tile& t = r.tiles[i];
    missing += t.cut || (t.read == 0 && r.sampled.Holds(i)) || (t.count != 0 && !t.Done());
  }
  if (r.cutUnknown) missing = std::max<uint64_t>(missing, 1);
  // More than a damaged end marker after the tiles is what the decoder
  // refuses too: the rest of a part whose length is wrong, say.
  if (missing == 0 && r.trailing > 2)
    return "its last tile part is followed by " + std::to_string(r.trailing) +
           " bytes that are neither a tile part nor the end marker";
  if (missing != 0 && !r.closed) {
    const bool lastCounted = !r.latest || r.tiles[*r.latest].count != 0;
    for (size_t i = 0; i < r.tiles.size(); ++i) {
      const Tile& t = r.tiles[i];
      missing += !t.cut && t.read != 0 && t.count == 0 && (lastCounted || i == *r.latest);
    }
  }
  return missing != 0 ? MissingTiles(missing, r.tileCount) : std::string();
}

// Every tile part from the first to the end marker or the end of the file:
// the tile-part headers' coding into cs.tiles, what keeps the tiles from
// being decoded as they were coded into cs.damage, and what the library is
// to be given of the file.
void ReadTileParts(Source& file, uint64_t at, uint64_t boxEnd, Codestream& cs) {
  PartsRead r(cs);
  r.lastEnd = at;
  auto refuse = [&](const std::string& why) { cs.damage = why; };
  for (;;) {
    // A lone byte after the tiles stands in place of the end marker.
    if (file.Left(at) < 2) {
      r.trailing = file.Left(at);
      break;
    }
    unsigned char sot[12] = {};
    const size_t have = static_cast<size_t>(std::min<uint64_t>(sizeof sot, file.Left(at)));
    file.Read(at, sot, have);
    if (Be16(sot) != Sot) {
      // The tiles end, with the end marker or without.
      r.closed = Be16(sot) == Eoc;
      unsigned char next[12];
      if (r.closed && file.Read(at + 2, next, sizeof next) && Be16(next) == Sot && r.ValidSot(next + 2))
        return refuse("it has tile parts after its end marker, which would be left out");
      if (!r.closed) r.trailing = file.Left(at);
      break;
    }
    if (have < sizeof sot) {
      if (have >= 6 && r.ValidSot(sot + 2)) r.tiles[Be16(sot + 4)].cut = true;
      else r.cutUnknown = true;
      break;
    }
    if (!r.ValidSot(sot + 2)) {  // the decoder refuses it; the counts tell what came before
      r.trailing = file.Left(at);
      break;
    }
    const uint32_t index = Be16(sot + 4);
    Tile& tile = r.tiles[index];
    r.latest = index;
    const uint64_t psot = Be32(sot + 6);
    if (psot != 0 && psot < 14) {
      r.trailing = file.Left(at);
      break;
    }
    const uint64_t end = psot == 0 ? file.Size() : at + psot;
    const auto [coding, fresh] = cs.tiles.try_emplace(index);
    uint16_t foreign = 0;
    std::string outOfRange;
    const std::optional<uint64_t> sod =
        ReadPartHeader(file, at + 12, std::min(end, file.Size()), cs.comps.size(), cs.main.styled ? cs.main.layers : 0,
                       index, coding->second, cs.patches, foreign, outOfRange);
    const Coding& own = coding->second;
    if (own.styleUnread && cs.unreadStyle.empty())
      cs.unreadStyle = "in the part headers of tile " + std::to_string(index);
    if (fresh && !own.styled && own.components.empty() && own.progressions.empty()) cs.tiles.erase(coding);
    if (foreign != 0) return refuse("tile " + std::to_string(index) + " has the marker " + Hex(foreign) +
                                    " in a part header, which the decoder cannot read");
    if (!outOfRange.empty()) return refuse(outOfRange);
    if (!sod || end > file.Size()) {
      tile.cut = true;
      break;
    }
    if (std::string why = CountPart(file, r, index, sot[10], sot[11], psot, end); !why.empty()) return refuse(why);
    if (psot == 0) {
      if (std::string why = ReadToTheEnd(file, r, tile, *sod, boxEnd); !why.empty()) return refuse(why);
      break;
    }
    at = r.lastEnd = end;
  }
  if (std::string why = Missing(r); !why.empty()) return refuse(why);
  // Without its end marker even counted tiles may lack parts the file no
  // longer shows: those of the old numbering's extra parts, say.
  cs.mayBeCut = !r.closed;
  cs.decodedBytes = r.closed || r.toTheEnd ? file.Size() : r.lastEnd;
  cs.endSupplied = !r.closed && !r.toTheEnd;
}

}  // namespace

std::string MissingTiles(uint64_t missing, uint64_t tiles) {
  return std::to_string(missing) + " of its " + std::to_string(tiles) +
         (missing == 1 ? " tiles is" : " tiles are") + " missing or cut short";
}

Codestream ReadCodestream(const std::string& path, bool jp2) {
  Codestream cs;
  Source file(path);
  cs.fileBytes = file.Size();
  uint64_t width = 0, height = 0, boxEnd = file.Size();
  const std::optional<uint64_t> start = jp2 ? ReadBoxes(file, cs, width, height, boxEnd) : std::optional<uint64_t>(0);
  if (!start) {
    cs.unreadable = "it holds no codestream";
    return cs;
  }
  unsigned char soc[2];
  if (!file.Read(*start, soc, 2) || Be16(soc) != Soc) {
    cs.unreadable = "its size marker is damaged";
    return cs;
  }
  const std::optional<uint64_t> firstPart = ReadMainHeader(file, *start + 2, width, height, cs);
  if (!firstPart) return cs;
  ReadTileParts(file, *firstPart, boxEnd, cs);
  return cs;
}

}  // namespace tuvik
