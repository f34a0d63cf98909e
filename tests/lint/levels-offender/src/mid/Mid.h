/*
 * Declares Mid and brings the low header along to every includer.
 */
#pragma once

#include "low/Low.h"

int Mid();
