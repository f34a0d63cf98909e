#include <epoxy/gl.h>
#include <GL/glext.h>
