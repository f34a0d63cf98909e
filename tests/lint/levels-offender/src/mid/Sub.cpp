/*
 * Returns Inner, which it reaches by including a header under top's detail directory.
 */
#include "mid/Mid.h"
#include "top/detail/Inner.h"

int Sub() { return Inner(); }
