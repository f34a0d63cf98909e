#include "text/GlyphCache.h"

#include <cmath>
#include <cstring>
#include <map>

#include "core/FileHelpers.h"
#include "core/FileSystem.h"
#include "core/Serializer.h"
#include "media/Png.h"

namespace {

constexpr const char* kIndexName = "index.dat";
// Face length, seven key numbers, page, four rectangle edges.
constexpr uint32_t kMinimumEntryBytes = 4 + 7 * 4 + 4 + 4 * 4;
// An index larger than this is not read: it would describe millions of glyphs.
constexpr int64_t kMaxIndexBytes = int64_t(256) << 20;

std::string PageName(const std::string& folder, size_t number) {
    return folder + std::to_string(number) + ".png";
}

// Reads the index's data (the bytes before the archive's object table) by hand: the archive's
// own readers do not say when a value runs past the end.
class IndexReader {
public:
    IndexReader(CSerializer& archive, uint32_t dataEnd) : archive(archive), dataEnd(dataEnd) {}

    uint32_t Left() const {
        const uint32_t position = archive.GetPosition();
        return position < dataEnd ? dataEnd - position : 0;
    }
    template <class T> bool Read(T& value) {
        if (Left() < 4) return true;
        archive.ReadField(value);
        return false;
    }
    bool ReadFace(std::string& face) {
        uint32_t length = 0;
        if (Read(length) || length > Left()) return true;
        CBinaryStream& stream = archive.GetStream();
        face.assign(reinterpret_cast<const char*>(stream.GetReadBuffer()->GetData() + stream.position),
                    length);
        stream.position += length;
        return false;
    }

private:
    CSerializer& archive;
    const uint32_t dataEnd;
};

bool ReadIndexEntry(IndexReader& reader, GlyphCacheEntry& entry) {
    GlyphCacheKey& key = entry.key;
    if (reader.ReadFace(key.face) || reader.Left() < kMinimumEntryBytes - 4) return true;
    for (int32_t* field : {&key.size, &key.shadow, &key.outline, &key.color, &key.shadowColor,
                           &key.outlineColor, &key.styleAndCode})
        reader.Read(*field);
    reader.Read(entry.page);
    for (float* edge : {&entry.left, &entry.top, &entry.right, &entry.bottom}) {
        reader.Read(*edge);
        if (!std::isfinite(*edge)) return true;
    }
    // Inclusive edges: an empty rectangle has its right edge one left of its left edge.
    return entry.right - entry.left + 1 < 0 || entry.bottom - entry.top + 1 < 0;
}

// True when the rectangle lies on the surface.
bool OnSurface(const TRect<float>& rect, ISurface& surface) {
    return rect.left >= 0 && rect.top >= 0 && rect.left + rect.width <= float(surface.GetWidth()) &&
           rect.top + rect.height <= float(surface.GetHeight());
}

} // namespace

MemoryPtr WriteGlyphCacheIndex(const std::vector<GlyphCacheEntry>& entries) {
    CSerializer archive;
    archive.WriteField(uint32_t(entries.size()));
    for (const GlyphCacheEntry& entry : entries) {
        const GlyphCacheKey& key = entry.key;
        archive.WriteField(uint32_t(key.face.size()));
        archive.GetStream().Write(key.face.data(), key.face.size());
        for (const int32_t field : {key.size, key.shadow, key.outline, key.color, key.shadowColor,
                                    key.outlineColor, key.styleAndCode})
            archive.WriteField(field);
        archive.WriteField(entry.page);
        for (const float edge : {entry.left, entry.top, entry.right, entry.bottom})
            archive.WriteField(edge);
    }
    return archive.Finish();
}

bool ReadGlyphCacheIndex(const MemoryPtr& bytes, std::vector<GlyphCacheEntry>& entries) {
    entries.clear();
    CSerializer archive;
    if (bytes == nullptr || archive.OpenForRead(bytes)) return true;
    // The archive's last four bytes give where its object table, and so the data, ends; the
    // archive checked that it lies inside the bytes.
    uint32_t dataEnd = 0;
    std::memcpy(&dataEnd, bytes->GetData() + bytes->GetSize() - 4, 4);
    IndexReader reader(archive, dataEnd);
    uint32_t count = 0;
    if (reader.Read(count) || count > reader.Left() / kMinimumEntryBytes) return true;
    entries.resize(count);
    for (GlyphCacheEntry& entry : entries) {
        if (ReadIndexEntry(reader, entry)) {
            entries.clear();
            return true;
        }
    }
    return false;
}

bool SaveFontCache(const std::string& folder, CharsetKind kind) {
    const GlyphCacheMap& cache = GlyphCache();
    // Pages are numbered in the order the cache first meets them.
    std::map<const ISurface*, uint32_t> numbers;
    std::vector<SurfacePtr> pages;
    for (const auto& [key, glyph] : cache) {
        if (glyph.surface != nullptr && numbers.emplace(glyph.surface.get(), uint32_t(pages.size())).second)
            pages.push_back(glyph.surface);
    }

    bool failed = false;
    CPng png;
    for (size_t number = 0; number < pages.size(); ++number) {
        PngWriteBuffer buffer(PngWriteBuffer::kInitialCapacity);
        pages[number]->Lock();
        if (png.SaveWithComments(pages[number], buffer, -1, PngComments()) ||
            WriteFileReplacing(PageName(folder, number), buffer.data.get(), size_t(buffer.size), kind))
            failed = true;
    }
    // A page left over from an earlier, larger cache would be read back as a page of this one.
    RemoveFile(PageName(folder, pages.size()), kind);

    std::vector<GlyphCacheEntry> entries;
    entries.reserve(cache.size());
    for (const auto& [key, glyph] : cache) {
        GlyphCacheEntry entry;
        entry.key = key;
        entry.page = glyph.surface != nullptr ? numbers[glyph.surface.get()] : kNoGlyphPage;
        entry.left = glyph.rect.left;
        entry.top = glyph.rect.top;
        entry.right = glyph.rect.right;
        entry.bottom = glyph.rect.bottom;
        entries.push_back(std::move(entry));
    }
    const MemoryPtr index = WriteGlyphCacheIndex(entries);
    if (index == nullptr || WriteFileReplacing(folder + kIndexName, index->GetData(), index->GetSize(), kind))
        failed = true;
    return failed;
}

bool RestoreFontCache(const FilePtr& file, const RendererPtr& graphicsRenderer,
                      const ImageLoaderPtr& imageLoader, const std::string& folder) {
    if (file == nullptr) return true;
    std::vector<SurfacePtr> pages;
    while (graphicsRenderer != nullptr && imageLoader != nullptr) {
        if (file->Open(PageName(folder, pages.size()))) break;
        SurfacePtr page = graphicsRenderer->CreateSurface();
        const bool decoded = page != nullptr && !imageLoader->Load(page, file);
        file->Close();
        if (!decoded) break;
        pages.push_back(std::move(page));
    }

    if (file->Open(folder + kIndexName)) return true;
    const MemoryPtr bytes = ReadWholeFile(*file, kMaxIndexBytes);
    file->Close();
    std::vector<GlyphCacheEntry> entries;
    if (ReadGlyphCacheIndex(bytes, entries)) return true;

    GlyphCacheMap& cache = GlyphCache();
    for (GlyphCacheEntry& entry : entries) {
        CFontRenderer::CClippedSurface glyph;
        glyph.rect =
            TRect<float>(entry.left, entry.top, entry.right - entry.left + 1, entry.bottom - entry.top + 1);
        glyph.rect.right = entry.right; // as stored, free of rounding
        glyph.rect.bottom = entry.bottom;
        if (entry.page < pages.size() && OnSurface(glyph.rect, *pages[entry.page]))
            glyph.surface = pages[entry.page];
        cache.insert_or_assign(std::move(entry.key), std::move(glyph));
    }
    return false;
}
