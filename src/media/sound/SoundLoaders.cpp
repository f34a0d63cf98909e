/*
 * Keeps loaders in registration order and decodes files through them, each method returning true
 * on failure. LoadFile opens the bare name and tries the loaders claiming its extension, then
 * every loader. Failing that, it reopens name plus each extension in turn and tries only the
 * loader that claims it.
 */
#include "media/sound/SoundLoaders.h"

#include <algorithm>

#include "core/FileName.h"

bool CSoundLoaders::AddLoader(SoundLoaderPtr loader) {
    if (!loader) return true;
    // Duplicates are found by pointer identity, not by loader type.
    if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end())
        loaders.push_back(std::move(loader));
    return false;
}

bool CSoundLoaders::Load(SoundPtr& out, std::shared_ptr<CFile> file) {
    for (const SoundLoaderPtr& loader : loaders)
        if (!loader->Load(out, file)) return false;
    out.reset();
    return true;
}

bool CSoundLoaders::LoadByExtension(SoundPtr& out, const std::shared_ptr<CFile>& file,
                                    const std::string& name) {
    std::string extension = CFileName(name).GetExtension();
    std::vector<std::string> extensions;
    // With no extension the loop walks an empty list and goes straight to trying every loader.
    for (const SoundLoaderPtr& loader : extension.empty() ? std::vector<SoundLoaderPtr>() : loaders) {
        // Reusing one vector relies on GetExtensions clearing it first.
        loader->GetExtensions(extensions);
        for (const std::string& candidate : extensions) {
            if (candidate != extension) continue;
            if (!loader->Load(out, file)) return false;
            break;
        }
    }
    // The extension may lie (a renamed file): every loader gets a try.
    return Load(out, file);
}

std::vector<std::string> CSoundLoaders::Extensions() {
    std::vector<std::string> all;
    std::vector<std::string> extensions;
    for (const SoundLoaderPtr& loader : loaders) {
        loader->GetExtensions(extensions);
        all.insert(all.end(), extensions.begin(), extensions.end());
    }
    return all;
}

bool CSoundLoaders::LoadFile(SoundPtr& out, const std::string& name) {
    out.reset();
    if (!fileFactory) return true;
    std::shared_ptr<CFile> file = fileFactory->Create();
    if (!file) return true;
    // A bare name that opens but does not decode still falls through to the suffixed names.
    if (!file->Open(name) && !LoadByExtension(out, file, name)) return false;
    std::vector<std::string> extensions;
    for (const SoundLoaderPtr& loader : loaders) {
        loader->GetExtensions(extensions);
        for (const std::string& extension : extensions) {
            if (file->Open(name + "." + extension)) continue;
            if (!loader->Load(out, file)) return false;
        }
    }
    out.reset();
    return true;
}
