#pragma once

#include <memory>

namespace tuvik {

// Owns a handle of a C library that is given back through its release
// function, so each handle type needs one alias instead of a deleter struct.
template <auto Release>
struct Releaser {
  template <typename T>
  void operator()(T* handle) const {
    Release(handle);
  }
};
template <typename T, auto Release>
using Handle = std::unique_ptr<T, Releaser<Release>>;

}  // namespace tuvik
