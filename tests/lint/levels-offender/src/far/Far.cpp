/*
 * Defines Far as the sum of Side and Mid, including both headers.
 */
#include "far/Far.h"
#include "mid/Mid.h"
#include "side/Side.h"

int Far() { return Side() + Mid(); }
