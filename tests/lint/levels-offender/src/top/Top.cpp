/*
 * Defines Top as Low plus Inner, reaching Low through a parent-relative path.
 */
#include "top/Top.h"

#include "../low/Low.h"
#include "detail/Inner.h"

int Top() { return Low() + Inner(); }
