// What bzip2, built without its standard I/O for the browser's module, calls when its own checks fail.
extern "C" void bz_internal_error(int) { __builtin_trap(); }
