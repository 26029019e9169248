// The sanitizer settings of the window view's tests, linked into each of them.

// The font library keeps a few process-wide allocations until exit, which the leak checker of the
// sanitizer builds would count against the test; so does the D-Bus library that Qt's X11 platform
// asks for the desktop's services.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

// Qt's own worker threads synchronise through its atomics, which the thread checker cannot see in
// a Qt built without it: the memory calls that Qt itself makes, and those of the GLib event loop
// under it (its allocator hands blocks between Qt's threads), are left out of its reports.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\ncalled_from_lib:libQt6Gui.so.6\n"
         "called_from_lib:libQt6Widgets.so.6\ncalled_from_lib:libglib-2.0.so.0\n";
}
