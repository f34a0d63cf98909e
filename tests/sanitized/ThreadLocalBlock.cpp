// A library loaded at run time with thread-local storage of its own, as OpenGL's drivers have:
// each thread's block of it is made on the thread's first use, from the heap.
thread_local void* slots[3];

extern "C" void** ThreadLocalSlots() { return slots; }
