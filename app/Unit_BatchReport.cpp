/*
 * Builds the plain text shown when a batch ends: ReportSummary gives one line of counts, and
 * ReportBody lists the refused files and then the warned ones. ReportText joins the two with a
 * blank line. Each codec line goes through ReportLine, which drops the codec's name, removes or
 * replaces the quoted source path, and then has ReplacePath turn any bare copies of that path into
 * the file's name.
 */
#include "Unit_BatchReport.h"

#include <string_view>

#include "pellmar/files.h"

using pellmar::platform::ExtractFileName;

namespace {

const char* const LineBreak = "\r\n";
const char* const Indent = "    ";

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
  // again. An empty `from` stops the loop at once, where find would otherwise match at every
  // position.
  for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// Where a path named in a line ends: the line's end, a quote, a colon or a
// blank. Anything else continues the name.
bool EndsName(const std::string& text, size_t at) {
  return at == text.size() || std::string_view("\"': \t").find(text[at]) != std::string_view::npos;
}

void AppendPart(std::string& text, const char* heading, const std::vector<TCodecReport>& files,
                const std::string& codec) {
  if (files.empty()) return;
  // A blank line is put between the two parts only when the failures part came first.
  if (!text.empty()) text += std::string(LineBreak) + LineBreak;
  text += heading;
  for (const TCodecReport& file : files) {
    text += LineBreak + ExtractFileName(file.Source);
    for (const std::string& line : file.Lines) text += LineBreak + std::string(Indent) + ReportLine(line, file.Source, codec);
  }
}

}  // namespace

size_t TBatchReport::NotReached() const {
  const size_t done = Converted + Failures.size() + Warnings.size();
  // Gives 0 rather than wrapping when the three counts add up to more than Files.
  return Files > done ? Files - done : 0;
}

std::string ReportSummary(const TBatchReport& report) {
  const auto count = [](size_t n) { return std::to_string(n); };
  std::string text = count(report.Files) + (report.Files == 1 ? " file in " : " files in ") + report.SourceFolder +
                     ": " + count(report.Converted) + " converted, " + count(report.Warnings.size()) +
                     " converted with a warning, " + count(report.Failures.size()) + " not converted";
  if (const size_t left = report.NotReached()) text += "; the batch stopped before the other " + count(left);
  return text + ".";
}

std::string ReportBody(const TBatchReport& report) {
  std::string text;
  AppendPart(text, "These files were not converted:", report.Failures, report.Codec);
  AppendPart(text, "These files were converted with a warning:", report.Warnings, report.Codec);
  return text;
}

std::string ReportLine(const std::string& line, const std::string& source, const std::string& codec) {
  std::string text = line;
  const std::string prefix = ExtractFileName(codec) + ": ";
  // With an empty codec the prefix would be just ": ", so nothing is stripped then.
  if (!codec.empty() && text.starts_with(prefix)) text.erase(0, prefix.size());
  const std::string quoted = "\"" + source + "\"";
  // Where the path only says which file: at the start, or after another
  // "word: " ("warning: ").
  const std::string named = quoted + ": ";
  // The "path: " forms are removed before the bare quoted path becomes "it"; in the other order
  // "warning: \"/a/b.jp2\": x" would read "warning: it: x".
  if (text.starts_with(named)) text.erase(0, named.size());
  ReplaceAll(text, ": " + named, ": ");
  ReplaceAll(text, quoted, "it");
  ReplacePath(text, source, ExtractFileName(source));
  return text;
}

std::string ReportText(const TBatchReport& report) {
  return ReportSummary(report) + LineBreak + LineBreak + ReportBody(report);
}

void ReplacePath(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; !from.empty() && (at = text.find(from, at)) != std::string::npos;) {
    // A match followed by anything but a line end, quote, colon or blank is skipped. "/a/b.jp2x"
    // keeps its path, while "/a/b.jp2: bad" becomes "b.jp2: bad".
    if (!EndsName(text, at + from.size())) {
      at += from.size();
      continue;
    }
    text.replace(at, from.size(), to);
    at += to.size();
  }
}
