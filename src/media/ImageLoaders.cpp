/*
 * Keeps an ordered list of decoders without duplicates and turns a name into a decoded surface.
 * LoadFile opens the name through the file factory. It offers the open file first to the decoders
 * whose extensions match the name's, then to every decoder through Load. If none succeeds, it
 * opens the name with each decoder's extensions appended. Decoders read from the file's start, so
 * one open file can be offered to several of them.
 */
#include "media/ImageLoaders.h"

#include <algorithm>

#include "core/FileName.h"

// Stops at the first read that returns zero bytes, so a short total means the file ended or
// failed; asking 16 bytes of a 10-byte file gives 10.
size_t ReadImageBytes(CFile& file, void* out, size_t count) {
    size_t total = 0;
    while (total < count) {
        const size_t got = file.Read(static_cast<uint8_t*>(out) + total, count - total);
        if (got == 0) break;
        total += got;
    }
    return total;
}

CImageLoaders::CImageLoaders(std::shared_ptr<CFileFactory> fileFactory)
    : fileFactory(std::move(fileFactory)) {}

void CImageLoaders::GetExtensions(std::vector<std::string>&) {}

bool CImageLoaders::Load(const SurfacePtr& surface, const FilePtr& file) {
    for (const ImageLoaderPtr& loader : loaders)
        if (!loader->Load(surface, file)) return false;
    return true;
}

bool CImageLoaders::AddLoader(const ImageLoaderPtr& loader) {
    if (!loader) return true;
    // Compares pointers, so two separate decoder objects of the same type are both kept.
    if (std::find(loaders.begin(), loaders.end(), loader) == loaders.end()) loaders.push_back(loader);
    return false;
}

std::vector<std::string> CImageLoaders::Extensions() {
    std::vector<std::string> all;
    std::vector<std::string> extensions;
    for (const ImageLoaderPtr& loader : loaders) {
        // GetExtensions clears the vector, so each pass appends only this decoder's extensions.
        loader->GetExtensions(extensions);
        all.insert(all.end(), extensions.begin(), extensions.end());
    }
    return all;
}

bool CImageLoaders::LoadFile(const SurfacePtr& surface, const std::string& name) {
    if (!fileFactory) return true;
    std::vector<std::string> extensions;
    FilePtr file = fileFactory->Create();
    if (file && !file->Open(name)) {
        // The extension must match exactly; otherwise (".Png", no extension, a wrong one)
        // every decoder still gets its chance at the file.
        const std::string extension = CFileName(name).GetExtension();
        if (!extension.empty()) {
            for (const ImageLoaderPtr& loader : loaders) {
                loader->GetExtensions(extensions);
                if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end() &&
                    !loader->Load(surface, file))
                    return false;
            }
        }
        if (!Load(surface, file)) return false;
    }
    // Reached when the name did not open or no decoder took it. With CPng registered first, "bg"
    // tries "bg.png", then "bg.PNG", then the next decoder's extensions.
    for (const ImageLoaderPtr& loader : loaders) {
        loader->GetExtensions(extensions);
        for (const std::string& extension : extensions) {
            FilePtr candidate = fileFactory->Create();
            if (candidate && !candidate->Open(name + "." + extension) && !loader->Load(surface, candidate))
                return false;
        }
    }
    return true;
}
