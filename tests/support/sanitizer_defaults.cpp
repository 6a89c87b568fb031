// Sanitizer settings every test program starts with when built with the sanitizers, so a
// test run by hand behaves as under CTest.

extern "C" {

// Stop at the first fault with its stack: a report is a failure, never a warning to scroll past.
const char* __asan_default_options() { return "halt_on_error=1"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Leaks reported at exit that are not the program's own: OpenSSL keeps per-thread state for
// worker threads that end with the process (the stack stops inside libcrypto, which is built
// without frame pointers, so it cannot be matched more narrowly).
const char* __lsan_default_suppressions() { return "leak:CRYPTO_zalloc\n"; }
}
