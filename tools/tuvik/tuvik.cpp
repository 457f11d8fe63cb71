// tuvik: the command-line JPEG 2000 codec Pellmar starts once per image.
// Converts a 24-bit or 8-bit .bmp into a .jp2 and a .jp2 back into a .bmp,
// on OpenJPEG. Every failure prints one line on standard error and exits
// non-zero; the output file appears only when it is complete. A file shown
// otherwise than it describes, its colour profile ignored, with components
// left out that may be colours, or with packets its progression changes
// leave out, gets one warning line and exit status 0.

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "decode.h"
#include "encode.h"
#include "failure.h"
#include "memory_left.h"
#include "options.h"
#include "time_limit.h"

namespace {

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
    const tuvik::Options o = tuvik::ParseArguments(argc, argv);
    input = o.input;
    if (tuvik::EndsWithNoCase(o.output, ".jp2")) {
      tuvik::Encode(o);
    } else if (tuvik::EndsWithNoCase(o.output, ".bmp")) {
      if (o.codingOptionGiven) throw tuvik::Failure("coding options apply only to .bmp -> .jp2");
      for (const std::string& warning : tuvik::Decode(o))
        std::fputs(tuvik::PrintedLine("warning: " + warning).c_str(), stderr);
    } else {
      throw tuvik::Failure("the output must end in .jp2 or .bmp");
    }
    return 0;
  } catch (const std::bad_alloc&) {
    tuvik::LiftProcessorTimeLimit();
    std::fputs(tuvik::PrintedLine("not enough memory to convert \"" + input + "\"").c_str(), stderr);
    return 1;
  } catch (const std::exception& e) {
    tuvik::LiftProcessorTimeLimit();
    std::fputs(tuvik::PrintedLine(e.what()).c_str(), stderr);
    if (argc < 2) std::fputs(Usage, stderr);
    return 1;
  }
}
