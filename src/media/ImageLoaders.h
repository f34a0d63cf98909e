#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/ImageLoader.h"

// The registry of image decoders. It opens names through its file factory (so pack entries
// and aliases work), picks decoders by extension and otherwise tries them all. Decoders are
// registered before loading starts; LoadFile may then run on several threads at once.
class CImageLoaders : public IImageLoader {
public:
    explicit CImageLoaders(std::shared_ptr<CFileFactory> fileFactory);

    // Leaves the list unchanged: the registry has no extensions of its own.
    void GetExtensions(std::vector<std::string>& extensions) override;
    // Every registered decoder tries the file in order; true when all fail.
    [[nodiscard]] bool Load(const SurfacePtr& surface, const FilePtr& file) override;

    // True for a null decoder; a decoder already registered is not added twice.
    [[nodiscard]] virtual bool AddLoader(const ImageLoaderPtr& loader);
    // Loads the name as given (decoders for its extension first, then all), else the name
    // completed with each decoder's extensions in order. True on failure.
    [[nodiscard]] virtual bool LoadFile(const SurfacePtr& surface, const std::string& name);
    // The extensions LoadFile tries after the bare name, in its order.
    std::vector<std::string> Extensions();

private:
    std::shared_ptr<CFileFactory> fileFactory;
    std::vector<ImageLoaderPtr> loaders;
};
