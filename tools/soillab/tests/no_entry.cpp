// A shared library with an export, but none of the entry-point names.
extern "C" __attribute__((visibility("default"))) int soillab_not_an_entry_point() { return 0; }
