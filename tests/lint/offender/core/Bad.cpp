#include <cstdio>
#include <SDL.h>
