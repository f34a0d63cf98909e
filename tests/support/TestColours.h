#pragma once

// The opaque colours the picture tests draw with, as 0xAARRGGBB.

#include <cstdint>

inline constexpr uint32_t kRed = 0xFFFF0000u;
inline constexpr uint32_t kGreen = 0xFF00FF00u;
inline constexpr uint32_t kBlue = 0xFF0000FFu;
inline constexpr uint32_t kWhite = 0xFFFFFFFFu;
// A near-black that no test draws on purpose: what shows where nothing was drawn.
inline constexpr uint32_t kBackground = 0xFF000010u;
