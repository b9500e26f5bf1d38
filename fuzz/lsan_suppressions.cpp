// Leaks LeakSanitizer is not to report in the fuzz targets, whichever way
// they are built (the sanitizer's runtime asks for this list when present):
// what fontconfig allocates once, when Qt first lays out text, and holds
// beyond any pointer the sanitizer can see until the process ends. It is
// none of the program's, and it would stop every file reader's target at
// its first input.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
