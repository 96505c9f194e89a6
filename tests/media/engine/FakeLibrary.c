/* Stands in for a codec library that lacks the entry points the loader binds. */
int tavrin_fake_library_marker(void) { return 42; }
