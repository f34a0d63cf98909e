#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "platform/null/NullInputSource.h"
#include "script/OrvanteParser.h"
#include "support/TempDir.h"
#include "tags/ConditionalTags.h"
#include "tags/EventTags.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"
#include "tags/SystemTags.h"
#include "tags/VariableTags.h"

// An engine in UTF-8 mode on a temporary game folder, with debug mode 1 at level 1 (its log lines
// land in `lines`), a key source and a clock that the test drives. Derived fixtures choose the
// engine's window in MakeEngine and may set more settings before SetUp runs it.
class EngineFixture : public ::testing::Test {
protected:
    using Lines = std::vector<std::string>;
    using S = COrvante::STATUS;

    void SetUp() override {
        SetCharsetKind(UTF_8);
        ASSERT_FALSE(SetCurrentFolder(dir.Path().string(), UTF_8));
        ClearPackCaches();
        SetClockForTesting([this] { return clock; });
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetString("ini.Boot", "main.iet");
        settings.SetInt("ini.DebugMode", 1);
        settings.SetInt("ini.DebugLevel", 1);
        engine = MakeEngine();
        engine->SetConsoleWriter([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        engine.reset();
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        for (const char* name : {"ini.Boot", "ini.DebugMode", "ini.DebugLevel"})
            settings.Erase(name);
        SetClockForTesting({});
        ClearPackCaches();
        SetCharsetKind(SHIFT_JIS);
    }
    // Headless, with the key source.
    virtual std::unique_ptr<COrvante> MakeEngine() { return std::make_unique<COrvante>(nullptr, keys); }

    // Resets onto `script` as main.iet.
    void Boot(const std::string& script) {
        dir.WriteFile("main.iet", script);
        engine->Scripts().Clear(); // loaded scripts outlive a reset
        ClearPackCaches();
        ASSERT_FALSE(engine->Reset(false));
    }
    // One frame at the current clock; the lines it logged, without line feeds.
    Lines RunFrame() {
        lines.clear();
        engine->Update(clock);
        Lines out;
        for (const auto& line : lines)
            out.push_back(line.substr(0, line.size() - 1));
        return out;
    }
    // A frame 16 ms after the last.
    Lines NextFrame() {
        clock += 16;
        return RunFrame();
    }
    // A key held for one frame and released in the next; the lines of both frames.
    Lines Press(int code) {
        keys->SetKeyDown(code, true);
        Lines out = NextFrame();
        keys->SetKeyDown(code, false);
        for (const auto& line : NextFrame())
            out.push_back(line);
        return out;
    }
    // Runs each block of `script` (tag text) as the current block, as a script would, or as
    // a loaded game replays it with `restore`.
    void Tag(const std::string& script, bool restore = false) {
        COrvanteParser parser;
        parser.SetText(script.c_str());
        parser.Parse();
        for (const auto& block : parser.blocks)
            engine->ExecuteTag(restore, *block);
    }
    // Runs the tags as Tag does; the log lines they wrote, without line feeds.
    Lines Run(const std::string& script, bool restore = false) {
        lines.clear();
        Tag(script, restore);
        Lines out;
        for (const auto& line : lines)
            out.push_back(line.substr(0, line.size() - 1));
        return out;
    }
    S Status() const { return engine->Caret().status; }
    int Var(const char* name) const { return engine->Variables().GetInt(name); }

    TempDir dir;
    uint64_t clock = 5'000'000'000ull; // past the 32-bit range: waits must not wrap
    std::shared_ptr<CNullInputSource> keys = std::make_shared<CNullInputSource>();
    std::unique_ptr<COrvante> engine;
    Lines lines;
};
