#pragma once

#include "core/ParamMap.h"
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "display/Layer.h"

// Attribute name to text value, as the layer tags pass their parameters.
using LayerAttributeMap = CParamMap;
// Told each name that a reader of attributes looks up, present or not: a tag that passes its
// parameters learns which of them were read (CScriptBlock::ReadNote).
using AttributeReadNote = std::function<void(const std::string& name)>;

// Applies the display attributes present in the map to the layer's setters, in this order:
// "left", "top", "alpha" (0-255), "anchorx", "anchory", "xscale", "yscale" (percent),
// "rotate", "reversex", "reversey", "clip" (left,top,width,height), "layermode" ("normal",
// "add", "screen", "multiply"), "negative", "grayscale", "colormultiply" (hexadecimal
// 0xRRGGBB), "shader", "visible", "shaderconstant" (names of attributes holding lists of
// numbers). Absent names change nothing; no value is rejected or clamped.
void ApplyLayerAttributes(const LayerPtr& layer, const LayerAttributeMap& attributes,
                          const AttributeReadNote& noteRead = {});

// The attribute conversions, as the C library reads numbers in the "C" locale whatever the
// process's locale is.
//
// atof: leading white space, a sign, then a decimal number with optional fraction and
// exponent, a hexadecimal one after "0x", "inf", "infinity" or "nan"; parsing stops at the
// first character that does not fit; 0 when nothing fits; too large a magnitude gives an
// infinity, too small a one 0.
double ParseDecimalNumber(std::string_view text);
// strtoul with base 16 and a 32-bit unsigned long: white space, a sign ("-" negates modulo
// 2^32), an optional "0x", hexadecimal digits; 0xFFFFFFFF when the value does not fit.
uint32_t ParseHexNumber(std::string_view text);
// A flag attribute is false exactly when its text is "0".
inline bool ParseFlag(std::string_view text) { return text != "0"; }
