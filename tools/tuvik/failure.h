// A conversion's failure, told in the one line tuvik ends with.
#pragma once

#include <stdexcept>

namespace tuvik {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tuvik
