// Preloaded into tuvik by the tests: counts the threads the process starts
// (OpenJPEG's pool starts each of its own) and, at exit, writes the count
// to the file that THREADS_STARTED names.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<unsigned> Started{0};

__attribute__((destructor)) void Report() {
  const char* path = std::getenv("THREADS_STARTED");
  if (!path) return;
  if (FILE* f = std::fopen(path, "w")) {
    std::fprintf(f, "%u\n", Started.load());
    std::fclose(f);
  }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  ++Started;
  return next(thread, attributes, start, argument);
}
