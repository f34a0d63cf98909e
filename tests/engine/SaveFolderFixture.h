/*
 * Points "SaveDataPath" at the test's game folder before the engine fixture sets up, so every save
 * the engine writes lands there.
 */
#pragma once

// An engine whose save folder is the test's game folder.

#include <filesystem>
#include <string>

#include "core/DynamicVariables.h"
#include "support/EngineFixture.h"

class SaveFolderFixture : public EngineFixture {
protected:
    void SetUp() override {
        CDynamicVariables::GetInstance().SetString("SaveDataPath", dir.Path().string());
        EngineFixture::SetUp();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        CDynamicVariables::GetInstance().Erase("SaveDataPath");
    }
    // A folder of that name counts as existing too, since std::filesystem::exists does not check
    // the type.
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.Path() / name); }
};
