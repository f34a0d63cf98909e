#include <vector>
#include <epoxy/gl.h>
