#pragma once

#include <cstdint>
#include <string>

// The engine revision scripts see as "s.engineversion" and the credits banner names.
constexpr int32_t kEngineRevision = 2934;

// The credits text ("s.copyright"): a banner line with the revision, then one section per
// library the engine is built on, each headed by its name between rows of asterisks and
// holding that library's copyright and licence notice.
const std::string& GetCreditsText();
