#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/File.h"
#include "media/sound/SoundLoader.h"

// The registered sound loaders; finds a sound file by name and picks its loader by extension.
class CSoundLoaders : public ISoundLoader {
public:
    explicit CSoundLoaders(std::shared_ptr<CFileFactory> fileFactory) : fileFactory(std::move(fileFactory)) {}

    // Leaves the vector untouched: the group has no extensions of its own.
    void GetExtensions(std::vector<std::string>&) override {}
    // Tries every loader in order; true when none succeeded.
    [[nodiscard]] bool Load(SoundPtr& out, std::shared_ptr<CFile> file) override;
    // True for an empty loader; a loader already registered is not added twice.
    [[nodiscard]] bool AddLoader(SoundLoaderPtr loader);
    // Opens `name` (or, failing that, name + "." + each known extension) and decodes it.
    // True on failure.
    [[nodiscard]] bool LoadFile(SoundPtr& out, const std::string& name);
    // The extensions LoadFile tries after the bare name, in its order.
    std::vector<std::string> Extensions();
    // The factory through which LoadFile opens names.
    CFileFactory* Files() const { return fileFactory.get(); }

private:
    [[nodiscard]] bool LoadByExtension(SoundPtr& out, const std::shared_ptr<CFile>& file,
                                       const std::string& name);

    std::shared_ptr<CFileFactory> fileFactory;
    std::vector<SoundLoaderPtr> loaders;
};
