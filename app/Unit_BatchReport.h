// What a batch tells when it ends: how many files it converted, and the files
// the codec refused or warned of with its words about each. The text is
// built here, without widgets, so the window shows and tests read the same.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A file and what the codec said about it: why it was not converted, or
// its warnings about a file it converted.
struct TCodecReport {
  std::string Source;              // the file's full path
  std::vector<std::string> Lines;  // as the codec wrote them
};

struct TBatchReport {
  std::string SourceFolder;  // absolute, as the batch listed it
  std::string Codec;         // the codec's path, whose name starts its lines
  size_t Files = 0;          // listed in the source folder
  size_t Converted = 0;      // converted without a word from the codec
  std::vector<TCodecReport> Failures;
  std::vector<TCodecReport> Warnings;

  bool Empty() const { return Failures.empty() && Warnings.empty(); }
  // Files the batch did not get to: it was cancelled or ended by an error.
  size_t NotReached() const;
};

// One line: the files, the source folder and the three counts, e.g.
// "150 files in /a/b: 147 converted, 2 converted with a warning, 1 not converted."
std::string ReportSummary(const TBatchReport& report);
// The failures, then the warnings, each part under its heading; each file on
// a line of its own by its name, the codec's lines indented below it without
// the codec's name or the file's path. Lines end in "\r\n" but the last.
std::string ReportBody(const TBatchReport& report);
// A codec's line about `source` as the report shows it: "tuvik: " goes, the
// quoted path goes where it only names the file ("warning: \"/a/b.jp2\": it
// has no end marker" -> "warning: it has no end marker") and becomes "it"
// within a sentence ("cannot decode \"/a/b.jp2\": ..." -> "cannot decode it:
// ..."); an unquoted path becomes the file's name.
std::string ReportLine(const std::string& line, const std::string& source, const std::string& codec);
// The summary, a blank line and the body: the report as it is copied.
std::string ReportText(const TBatchReport& report);

// Every occurrence of the path `from` in text made `to`, but where it only
// begins a longer name ("/a/b.jp2" in "/a/b.jp2.d/c.bmp").
void ReplacePath(std::string& text, const std::string& from, const std::string& to);
