#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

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

// A border whose named files hold what a memory border cannot: links that lead nowhere, FIFOs,
// files this user may not read. Like the system's, it opens none of them as a regular file.
class TroubledFiles : public CMemoryFileSystem {
public:
    std::map<std::string, FileTrouble> troubles; // by system path
    FileTrouble ExamineFile(const std::string& path, CharsetKind kind) override {
        const auto found = troubles.find(ToNativePath(path, kind));
        return found != troubles.end() ? found->second : CMemoryFileSystem::ExamineFile(path, kind);
    }
};
