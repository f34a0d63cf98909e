#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "core/CharsetKind.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "platform/null/MemoryFileSystem.h"

// Start-up tests run on an in-memory file system with their own settings store; the process's
// border, root pack, pack caches and charset kind are put back afterwards.
class StartupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        previousFileSystem = GetFileSystem();
        previousRootPack = GetRootPackName();
        previousKind = GetCharsetKind();
        files = std::make_shared<CMemoryFileSystem>();
        SetFileSystem(files);
        SetRootPackName("");
        ClearPackCaches();
    }
    void TearDown() override {
        ClearPackCaches();
        SetRootPackName(previousRootPack);
        SetFileSystem(previousFileSystem);
        SetCharsetKind(previousKind);
    }

    std::shared_ptr<CMemoryFileSystem> files;
    CDynamicVariables settings;

private:
    std::shared_ptr<IFileSystem> previousFileSystem;
    std::string previousRootPack;
    CharsetKind previousKind = SHIFT_JIS;
};
