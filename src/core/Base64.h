#pragma once

#include <cstddef>
#include <string>

// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/"), padded with "="
// to a multiple of four characters, without line breaks.
std::string Base64Encode(const void* bytes, size_t length);
