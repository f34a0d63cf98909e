#pragma once

#include <string>

// Percent-encoding of web request parameters.

// A-Z, a-z, 0-9, "-", ".", "_" and "~" stay; every other byte becomes "%" and two
// upper-case hexadecimal digits.
std::string UrlEncode(const std::string& bytes);

// "+" becomes a space; "%" and the two characters after it become the byte those give as a
// hexadecimal number, read as far as they are hexadecimal digits ("%4G" is 0x04, "%G4" is 0).
// A "%" with fewer than two characters after it is copied as it stands, with what follows.
std::string UrlDecode(const std::string& text);
