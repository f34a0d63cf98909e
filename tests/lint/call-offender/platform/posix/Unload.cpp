/*
 * Releases a dynamically loaded library handle by passing it to dlclose.
 */
#include <dlfcn.h>
void Forget(void* library) { dlclose(library); }
