#pragma once

// Compares a tagged archive written now with one stored by an earlier version of this engine, so
// that a stored save may gain fields without being written again. Plain functions, any thread.

#include <string>

#include "core/Memory.h"

// Empty when `written` is `stored` with fields added: every object of `stored` is in `written`,
// each with every field that `stored` gives it, at the same place among the other fields and
// with every byte the same; what `written` holds besides are whole fields that `stored` lacks
// (with the objects nested in them), each where its object writes it. Otherwise says where the
// two first part (a byte changed, a field missing or moved, a field number changed).
std::string StoredArchiveDifference(const MemoryPtr& stored, const MemoryPtr& written);
