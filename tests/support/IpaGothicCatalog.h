#pragma once

// A font catalog for tests that draw text: every face is the installed IPA Gothic
// (scripts/install-deps.sh installs it), found without asking fontconfig, which the engine's
// test programs do not link.

#include <set>
#include <string>

#include "shell/SystemServices.h"

class IpaGothicCatalog : public IFontCatalog {
public:
    void EnumerateFamilies(std::set<std::string>&, bool, bool, bool) override {}
    bool FindJapaneseFile(bool, bool, bool, FontFileLocation& out) override {
        out.path = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
        return false;
    }
};
