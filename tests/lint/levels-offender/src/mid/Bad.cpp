/*
 * Defines Mid by returning Top, so it includes the top header.
 */
#include "mid/Mid.h"
#include "top/Top.h"

int Mid() { return Top(); }
