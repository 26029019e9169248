// A library that loads but exports none of the frame servers' functions.
extern "C" __attribute__((visibility("default"))) int noexport_marker() { return 1; }
