// The error the toolkit raises when a file or bitmap operation fails. A batch
// does not catch it: it ends the batch and reaches the window, which shows
// what() in the application's default error box.
#pragma once

#include <stdexcept>
#include <string>

namespace pellmar::platform {

class EToolkitError : public std::runtime_error {
 public:
  explicit EToolkitError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace pellmar::platform
