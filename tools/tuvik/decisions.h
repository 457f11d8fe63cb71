// What tuvik decides of a file from what the header walk read, before the
// library reads a byte of it: whether it is refused, and why, and what it
// warns of once the file is converted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "header_walk.h"

namespace tuvik {

// When a refusal is told: at once, or once the work and memory its headers
// declare are known to be within bounds (the estimate's own refusals, which
// come between, Demand).
enum class Stage { Headers, AfterEstimate };

struct Refusal {
  Stage stage;
  std::string cannot;  // what cannot be done with the file: "read" or "decode"
  std::string why;
};

struct Decisions {
  // The first refusal that holds, of those listed in Decide.
  std::optional<Refusal> refusal;
  // Warnings about a file that converts, each completing a sentence that
  // starts with its name.
  std::vector<std::string> warnings;

  // Throws the refusal's failure where it is told at stage.
  void Refuse(Stage stage, const std::string& input) const;
};

Decisions Decide(const Codestream& cs);

}  // namespace tuvik
