/*
 * Defines Side as Low plus Mid plus Top, including all three headers.
 */
#include <string>

#include "low/Low.h"
#include "mid/Mid.h"
#include "top/Top.h"

int Side() { return Low() + Mid() + Top(); }
