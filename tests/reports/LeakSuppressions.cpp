// What the leak checker is told about memory that is not ours to free, for the whole program.

// The print service's client library keeps strings of each driver description it reads for a
// printer (on every look at a printer with one, by the printing layer) and never frees them.
extern "C" const char* __lsan_default_suppressions() { return "leak:_ppdCacheCreateWithPPD\n"; }
