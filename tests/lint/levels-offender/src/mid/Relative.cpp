/*
 * Sums Mid and Top, reaching the top header through a relative path.
 */
#include "mid/Mid.h"
#include "../top/Top.h"

int Relative() { return Mid() + Top(); }
