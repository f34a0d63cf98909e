#pragma once

#include <memory>
#include <string>

#include "engine/Orvante.h"
#include "script/ScriptBlock.h"
#include "support/EngineFixture.h"

// A windowless engine that is never booted, for tags run one by one: the settings take effect
// only at boot, so debug mode 1 at level 1 is set here, and the log lines land in `lines`
// without their line feeds.
class UnbootedEngineFixture : public EngineFixture {
protected:
    std::unique_ptr<COrvante> MakeEngine() override { return std::make_unique<COrvante>(); }
    void SetUp() override {
        EngineFixture::SetUp();
        engine->SetDebugMode(1);
        engine->SetDebugLevel(1);
        engine->SetConsoleWriter(
            [this](const std::string& line) { lines.push_back(line.substr(0, line.size() - 1)); });
    }

    // Runs the tag `name` with `params` as the current block.
    void Run(const std::string& name, const CScriptBlock::Params& params = {}) {
        CScriptBlock block(name, 1);
        block.params = params;
        engine->ExecuteTag(false, block);
    }
};
