namespace {

// Compiled by itself (ALONE in the CMake file): its names meet no other file's.
struct Isa {};
int Helper(double value) { return int(value); }

} // namespace
