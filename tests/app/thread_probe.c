// Preloaded into tuvik by its tests: appends a line for each thread the
// process starts, with the floating-point mode (MXCSR) it starts with, and
// the main thread's as the program ends, to the file TUVIK_THREAD_PROBE_OUT
// names: "thread 0x1f80", "main 0x1f80".
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <xmmintrin.h>

static void Record(const char* who) {
  const char* path = getenv("TUVIK_THREAD_PROBE_OUT");
  FILE* f = path ? fopen(path, "a") : NULL;
  if (!f) return;
  fprintf(f, "%s %#x\n", who, _mm_getcsr());
  fclose(f);
}

struct Start {
  void* (*routine)(void*);
  void* argument;
};

static void* Started(void* p) {
  const struct Start start = *(struct Start*)p;
  free(p);
  Record("thread");
  return start.routine(start.argument);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*), void* argument) {
  int (*const create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) =
      (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
  struct Start* start = malloc(sizeof *start);
  if (!create || !start) {
    free(start);
    return EAGAIN;
  }
  start->routine = routine;
  start->argument = argument;
  const int failed = create(thread, attributes, Started, start);
  if (failed) free(start);
  return failed;
}

__attribute__((destructor)) static void Ended(void) { Record("main"); }
