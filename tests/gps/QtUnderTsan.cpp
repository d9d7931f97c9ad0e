// The distribution's Qt is not built with ThreadSanitizer: its mutexes are
// futex words the sanitizer cannot see, so the post-event queue that
// invokeMethod appends to from our threads looks unguarded. Accesses made
// inside QtCore are therefore not reported; our own code stays checked.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libQt6Core.so.6\n"; }
