// Linked into the window tests of the sanitizer build only. fontconfig keeps
// its configuration for the life of the process once Qt's font database has
// started; nothing of ours is named here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
