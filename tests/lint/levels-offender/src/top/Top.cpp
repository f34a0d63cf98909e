#include "top/Top.h"

#include "low/Low.h"

int Top() { return Low(); }
