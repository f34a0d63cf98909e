/*
 * Builds the loop part's path from a sound path whose stem ends in "_a", keeping its extension.
 */
#include "media/sound/Sound.h"

#include "core/FileName.h"

std::string GetLoopPartPath(const std::string& path) {
    CFileName name(path);
    std::string stem = name.GetPathWithoutExtension();
    if (stem.size() < 2 || stem.compare(stem.size() - 2, 2, "_a") != 0) return {};
    return stem.substr(0, stem.size() - 2) + "_b." + name.GetExtension();
}
