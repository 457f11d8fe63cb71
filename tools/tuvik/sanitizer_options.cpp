// Linked into tuvik in the sanitizer build only. An allocation that fails
// returns nothing there too, as in the release build, instead of ending the
// program: the library then fails its call, and tuvik says it ran out of
// memory.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
