// The sanitized run's leak check on a process whose loaded library's thread-local block lies
// where the sanitizer runtime once misread it: 16 bytes past the start of a page. With the
// runtime's guessing at such blocks left on, the check dies ("Tracer caught signal 11") instead
// of checking; scripts/sanitizer-env.sh turns it off. A heap block that only the thread-local
// block holds must still count as reachable.
//   dynamic_tls_leak_check LIBRARY
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The library's block is a heap chunk of the same size as these (glibc allocates a block of a
// module's size when its alignment is the usual one), and chunks of one size follow each other.
constexpr size_t kBlockSize = sizeof(void*) * 3;
constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kWhere = 16;
constexpr int kMostChunks = 20000;
void* chunks[kMostChunks];

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto slotsOf = reinterpret_cast<void** (*)()>(dlsym(library, "ThreadLocalSlots"));
    if (!slotsOf) {
        std::fprintf(stderr, "%s has no ThreadLocalSlots\n", argv[1]);
        return 2;
    }

    // Allocate until the chunk after the last one starts where the block should go. The step
    // between chunks is measured, not assumed.
    chunks[0] = std::malloc(kBlockSize);
    chunks[1] = std::malloc(kBlockSize);
    const intptr_t step = static_cast<char*>(chunks[1]) - static_cast<char*>(chunks[0]);
    int count = 2;
    while (count < kMostChunks && (reinterpret_cast<uintptr_t>(chunks[count - 1]) + step) % kPage != kWhere)
        chunks[count++] = std::malloc(kBlockSize);

    void** slots = slotsOf();
    const uintptr_t block = reinterpret_cast<uintptr_t>(slots);
    if (block % kPage != kWhere) {
        std::fprintf(stderr,
                     "could not place the thread-local block %u bytes past a page: it is at %#lx "
                     "(chunks of %ld bytes, %d made)\n",
                     static_cast<unsigned>(kWhere), static_cast<unsigned long>(block),
                     static_cast<long>(step), count);
        return 1;
    }
    slots[0] = std::malloc(1000); // held by the thread-local block alone
    std::printf("thread-local block at %#lx\n", static_cast<unsigned long>(block));
    return 0;
}
