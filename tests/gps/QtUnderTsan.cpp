// The distribution's Qt is not built with ThreadSanitizer: its mutexes are
// futex words the sanitizer cannot see, so the post-event queue that
// invokeMethod appends to from our threads looks unguarded, and so do the
// image conversions QtGui hands to its thread pool (a window above about
// 65536 pixels, as the GPS window is, is converted in slices there).
// Accesses made inside QtCore and QtGui are therefore not reported; our own
// code stays checked.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\n";
}
