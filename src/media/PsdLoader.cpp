#include "media/PsdLoader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

uint16_t ReadBig16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t ReadBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Channel c (0 red, 1 green, 2 blue) lands in byte 2 - c of a pixel; alpha in byte 3.
size_t ColourByte(int c) { return size_t(2 - c); }
constexpr size_t kAlphaByte = 3;

// Reads the header fields both decoders need and refuses what neither can read: another
// signature, depth or colour mode, or a size outside the decoders' limit. True on failure.
bool ReadPsdHeader(CFile& file, size_t& channels, uint32_t& width, uint32_t& height) {
    // Signature, version and reserved bytes, channels, height, width, depth, colour mode.
    uint8_t header[26];
    if (file.Seek(0, 0) != 0 || ReadImageBytes(file, header, sizeof header) != sizeof header ||
        std::memcmp(header, "8BPS", 4) != 0)
        return true;
    channels = ReadBig16(header + 12);
    height = ReadBig32(header + 14);
    width = ReadBig32(header + 18);
    if (ReadBig16(header + 22) != 8 || ReadBig16(header + 24) != 3) return true;
    return width == 0 || height == 0 || width > uint32_t(kMaxImageSide) || height > uint32_t(kMaxImageSide);
}

// Reads a 4-byte big-endian value. True on failure.
bool ReadLength(CFile& file, uint32_t& value) {
    uint8_t bytes[4];
    if (ReadImageBytes(file, bytes, 4) != 4) return true;
    value = ReadBig32(bytes);
    return false;
}

// Skips a section that starts with its 4-byte big-endian length. True on failure.
bool SkipSection(CFile& file) {
    uint32_t length = 0;
    return ReadLength(file, length) || file.Seek(int64_t(length), 1) != 0;
}

// The bytes between the file's position and its end. True on failure.
bool RemainingBytes(CFile& file, uint64_t& remaining) {
    const int64_t position = file.Tell();
    const int64_t size = file.GetSize();
    if (position < 0 || size < position) return true;
    remaining = uint64_t(size - position);
    return false;
}

// The fewest bytes in which `rows` rows of `width` pixels can be stored: raw, or PackBits
// with its 2-byte row counts (a 2-byte run yields at most 128 pixels). Sizes taken from the
// file are checked against this before anything is allocated for them.
uint64_t MinimumPlaneBytes(int compression, uint64_t width, uint64_t rows) {
    return compression == 0 ? rows * width : rows * 2 + rows * 2 * ((width + 127) / 128);
}

// The sum of `rows` 2-byte row counts.
uint64_t PackedBytes(const uint8_t* counts, uint64_t rows) {
    uint64_t packed = 0;
    for (uint64_t r = 0; r < rows; ++r)
        packed += ReadBig16(counts + r * 2);
    return packed;
}

// Unpacks one PackBits row of `count` input bytes into `width` pixels `step` bytes apart.
// Malformed rows stay inside both buffers: a run past the row's end is cut, a run that
// needs more input than the row's count is cut, and pixels left over keep their value.
// The header 128 is a no-op.
void UnpackRow(const uint8_t* in, size_t count, uint8_t* out, size_t width, size_t step) {
    size_t i = 0, x = 0;
    while (i < count && x < width) {
        const uint8_t header = in[i++];
        if (header < 128) {
            const size_t available = std::min<size_t>(size_t(header) + 1, count - i);
            const size_t n = std::min(available, width - x);
            for (size_t k = 0; k < n; ++k)
                out[(x + k) * step] = in[i + k];
            i += available;
            x += n;
        } else if (header > 128) {
            if (i >= count) break;
            const uint8_t value = in[i++];
            const size_t n = std::min<size_t>(257 - header, width - x);
            for (size_t k = 0; k < n; ++k)
                out[(x + k) * step] = value;
            x += n;
        }
    }
}

// Writes one channel into byte `offset` of every pixel from rows of `width` raw bytes.
void CopyRawPlane(const uint8_t* in, const std::vector<uint8_t*>& rows, size_t width, size_t offset) {
    for (uint8_t* row : rows) {
        for (size_t x = 0; x < width; ++x)
            row[x * 4 + offset] = in[x];
        in += width;
    }
}

// Writes one channel into byte `offset` of every pixel from packed rows whose byte counts are
// at `counts` (checked by the caller to lie inside the data). Returns the packed bytes used.
size_t UnpackPlane(const uint8_t* counts, const uint8_t* in, const std::vector<uint8_t*>& rows, size_t width,
                   size_t offset) {
    size_t used = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
        const size_t count = ReadBig16(counts + y * 2);
        UnpackRow(in + used, count, rows[y] + offset, width, 4);
        used += count;
    }
    return used;
}

// Un-mats colours stored against white. Returns whether any pixel has a non-zero alpha.
bool UnmatFromWhite(const std::vector<uint8_t*>& rows, size_t width) {
    bool anyAlpha = false;
    for (uint8_t* row : rows) {
        for (size_t x = 0; x < width; ++x) {
            uint8_t* pixel = row + x * 4;
            const int alpha = pixel[3];
            if (alpha != 0) anyAlpha = true;
            if (alpha == 0 || alpha == 255) continue;
            for (int c = 0; c < 3; ++c) {
                const int value = ((pixel[c] - 255) * 256) / alpha + 255;
                pixel[c] = uint8_t(std::clamp(value, 0, 255));
            }
        }
    }
    return anyAlpha;
}

void MakeOpaque(const std::vector<uint8_t*>& rows, size_t width) {
    for (uint8_t* row : rows)
        for (size_t x = 0; x < width; ++x)
            row[x * 4 + 3] = 255;
}

// Locks the surface and collects its rows. True when a row is missing.
bool LockRows(ISurface& surface, size_t height, std::vector<uint8_t*>& rows) {
    surface.Lock();
    rows.resize(height);
    for (size_t y = 0; y < height; ++y) {
        rows[y] = surface.GetRow(int(y));
        if (rows[y] == nullptr) return true;
    }
    return false;
}

// ---- Layers ----

constexpr int kTransparencyChannel = -1;
constexpr int kLayerMaskChannel = -2;
// The smallest record the reader accepts: rectangle and channel count (18 bytes), blend
// signature, key, opacity, clipping, flags, filler and extra-data length (16), and extra data
// holding at least the mask and blending-range lengths and the name's length byte (9).
constexpr uint64_t kMinimumRecordBytes = 43;

struct LayerChannel {
    int id = 0;
    uint64_t length = 0; // the compression field and the image data
};

// What the image data of a layer needs from its record.
struct LayerLayout {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<LayerChannel> channels;
};

bool IsColourOrAlpha(int id) { return id >= kTransparencyChannel && id <= 2; }

// Reads one layer record. True on failure, and for a record with a layer mask.
bool ReadLayerRecord(CFile& file, PsdLayerRecord& record, LayerLayout& layout) {
    uint8_t fixed[18];
    if (ReadImageBytes(file, fixed, sizeof fixed) != sizeof fixed) return true;
    const int32_t top = int32_t(ReadBig32(fixed));
    const int32_t left = int32_t(ReadBig32(fixed + 4));
    const int32_t bottom = int32_t(ReadBig32(fixed + 8));
    const int32_t right = int32_t(ReadBig32(fixed + 12));
    record.left = left;
    record.top = top;
    layout.width = int64_t(right) - left;
    layout.height = int64_t(bottom) - top;

    std::vector<uint8_t> entries(size_t(ReadBig16(fixed + 16)) * 6);
    if (ReadImageBytes(file, entries.data(), entries.size()) != entries.size()) return true;
    for (size_t at = 0; at < entries.size(); at += 6) {
        const int id = int16_t(ReadBig16(entries.data() + at));
        if (id == kLayerMaskChannel) return true;
        layout.channels.push_back({id, ReadBig32(entries.data() + at + 2)});
    }

    // Blend signature and key, opacity, clipping, flags, filler, extra-data length.
    uint8_t blend[16];
    if (ReadImageBytes(file, blend, sizeof blend) != sizeof blend) return true;
    record.blendKey.assign(reinterpret_cast<const char*>(blend + 4), 4);
    record.opacity = blend[8];

    // The extra data: the layer-mask data and the blending ranges, each after its length,
    // then the name; additional-information blocks fill the rest, and its length says where
    // the next record starts whatever their signatures.
    const uint32_t extraLength = ReadBig32(blend + 12);
    uint64_t remaining = 0;
    if (RemainingBytes(file, remaining) || extraLength > remaining) return true;
    std::vector<uint8_t> extra(extraLength);
    if (ReadImageBytes(file, extra.data(), extra.size()) != extra.size()) return true;
    size_t at = 0;
    for (int section = 0; section < 2; ++section) {
        if (extra.size() - at < 4) return true;
        const uint64_t length = ReadBig32(extra.data() + at);
        if (length > extra.size() - at - 4) return true;
        at += 4 + size_t(length);
    }
    if (at >= extra.size()) return true;
    const size_t nameLength = extra[at];
    if (nameLength > extra.size() - at - 1) return true;
    record.name.assign(reinterpret_cast<const char*>(extra.data() + at + 1), nameLength);
    return false;
}

// Decodes one channel's data (compression, then raw rows, or row counts and packed rows)
// into byte `offset` of every pixel. True for another compression or data shorter than
// it claims.
bool DecodeLayerChannel(const std::vector<uint8_t>& data, const std::vector<uint8_t*>& rows, size_t width,
                        size_t offset) {
    if (data.size() < 2) return true;
    const int compression = ReadBig16(data.data());
    const uint8_t* in = data.data() + 2;
    const uint64_t available = data.size() - 2;
    const uint64_t height = rows.size();
    if (compression == 0) {
        if (available < MinimumPlaneBytes(0, width, height)) return true;
        CopyRawPlane(in, rows, width, offset);
        return false;
    }
    if (compression != 1 || available < height * 2 || PackedBytes(in, height) > available - height * 2)
        return true;
    UnpackPlane(in, in + height * 2, rows, width, offset);
    return false;
}

// Reads the image data of one layer into its surface. Channels other than colour and
// transparency are skipped by their recorded length, and so is every channel of a layer whose
// size is empty or beyond the decoders' limit, or that has no colour or transparency
// channel: such a layer keeps a surface without pixels. True on failure.
bool ReadLayerImage(CFile& file, PsdLayerRecord& record, const LayerLayout& layout,
                    std::vector<uint8_t>& buffer) {
    const bool sized = layout.width > 0 && layout.height > 0 && layout.width <= kMaxImageSide &&
                       layout.height <= kMaxImageSide;
    const size_t width = sized ? size_t(layout.width) : 0;
    const size_t height = sized ? size_t(layout.height) : 0;
    // Every channel that is decoded must be able to hold the layer's size, which bounds the
    // pixels allocated by the bytes the file really has.
    const uint64_t least =
        2 + std::min(MinimumPlaneBytes(0, width, height), MinimumPlaneBytes(1, width, height));
    bool decoded = false, hasAlpha = false;
    for (const LayerChannel& channel : layout.channels) {
        if (!sized || !IsColourOrAlpha(channel.id)) continue;
        if (channel.length < least) return true;
        decoded = true;
        hasAlpha = hasAlpha || channel.id == kTransparencyChannel;
    }
    std::vector<uint8_t*> rows;
    if (decoded) {
        if (record.surface->Create(int(width), int(height), hasAlpha ? SURFACE_ARGB32 : SURFACE_RGB32, 0) ||
            LockRows(*record.surface, height, rows))
            return true;
        // Channels the layer lacks leave 0.
        for (uint8_t* row : rows)
            std::memset(row, 0, width * 4);
    }
    for (const LayerChannel& channel : layout.channels) {
        if (!decoded || !IsColourOrAlpha(channel.id)) {
            if (file.Seek(int64_t(channel.length), 1) != 0) return true;
            continue;
        }
        buffer.resize(size_t(channel.length));
        if (ReadImageBytes(file, buffer.data(), buffer.size()) != buffer.size()) return true;
        const size_t offset = channel.id == kTransparencyChannel ? kAlphaByte : ColourByte(channel.id);
        if (DecodeLayerChannel(buffer, rows, width, offset)) return true;
    }
    if (!decoded) return false;
    // Layer colours are stored straight, not matted: only a layer without transparency needs
    // its alpha set.
    if (!hasAlpha) MakeOpaque(rows, width);
    record.surface->ExtendEdges();
    return false;
}

bool ReadLayersFrom(CFile& file, IGraphicsRenderer& renderer, std::vector<PsdLayerRecord>& layers, int& width,
                    int& height) {
    size_t channels = 0;
    uint32_t documentWidth = 0, documentHeight = 0;
    if (ReadPsdHeader(file, channels, documentWidth, documentHeight)) return true;
    width = int(documentWidth);
    height = int(documentHeight);
    // Colour-mode data and image resources.
    if (SkipSection(file) || SkipSection(file)) return true;
    // A document without a layer-and-mask section, or whose section has no layer information,
    // has no layers.
    uint32_t sectionLength = 0, layerInfoLength = 0;
    if (ReadLength(file, sectionLength)) return true;
    if (sectionLength == 0) return false;
    if (ReadLength(file, layerInfoLength)) return true;
    if (layerInfoLength == 0) return false;
    uint8_t countBytes[2];
    if (ReadImageBytes(file, countBytes, 2) != 2) return true;
    // A negative count only says that the merged image's alpha is the first alpha channel.
    const uint64_t count = uint64_t(std::abs(int(int16_t(ReadBig16(countBytes)))));

    uint64_t remaining = 0;
    if (RemainingBytes(file, remaining) || count * kMinimumRecordBytes > remaining) return true;
    layers.resize(size_t(count));
    std::vector<LayerLayout> layouts(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        layers[i].surface = renderer.CreateSurface();
        if (!layers[i].surface || ReadLayerRecord(file, layers[i], layouts[i])) return true;
    }

    // The image data of every layer follows, in the records' order.
    uint64_t dataBytes = 0;
    for (const LayerLayout& layout : layouts)
        for (const LayerChannel& channel : layout.channels)
            dataBytes += channel.length;
    if (RemainingBytes(file, remaining) || dataBytes > remaining) return true;
    std::vector<uint8_t> buffer;
    for (size_t i = 0; i < layers.size(); ++i)
        if (ReadLayerImage(file, layers[i], layouts[i], buffer)) return true;
    return false;
}

} // namespace

void CPsdLoader::GetExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("psd");
    extensions.push_back("PSD");
}

bool CPsdLoader::Load(const SurfacePtr& surface, const FilePtr& file) {
    if (!surface || !file) return true;
    size_t channels = 0;
    uint32_t width = 0, height = 0;
    if (ReadPsdHeader(*file, channels, width, height) || (channels != 3 && channels != 4)) return true;
    // Colour-mode data, image resources, layer and mask information.
    for (int i = 0; i < 3; ++i)
        if (SkipSection(*file)) return true;
    uint8_t compressionBytes[2];
    if (ReadImageBytes(*file, compressionBytes, 2) != 2) return true;
    const int compression = ReadBig16(compressionBytes);
    if (compression != 0 && compression != 1) return true;

    // Refuse a size whose smallest possible encoding is longer than the rest of the file
    // before allocating anything for it.
    uint64_t remaining = 0;
    const uint64_t rowCount = uint64_t(channels) * height;
    if (RemainingBytes(*file, remaining) || remaining < MinimumPlaneBytes(compression, width, rowCount))
        return true;
    std::vector<uint8_t> data(remaining);
    if (ReadImageBytes(*file, data.data(), data.size()) != data.size()) return true;
    // Row byte counts of every channel come first; rows they claim must all be there.
    if (compression == 1 && PackedBytes(data.data(), rowCount) > remaining - rowCount * 2) return true;

    if (surface->Create(int(width), int(height), channels == 3 ? SURFACE_RGB32 : SURFACE_ARGB32, 0))
        return true;
    std::vector<uint8_t*> rows;
    if (LockRows(*surface, height, rows)) return true;

    // Channels 0, 1, 2 are red, green, blue; 3 is alpha.
    auto offsetOf = [](size_t c) { return c == 3 ? kAlphaByte : ColourByte(int(c)); };
    if (compression == 0) {
        for (size_t c = 0; c < channels; ++c)
            CopyRawPlane(data.data() + c * height * width, rows, width, offsetOf(c));
    } else {
        // The packed rows follow their counts in the same order. Rows that unpack short
        // leave zeros.
        for (uint8_t* row : rows)
            std::memset(row, 0, size_t(width) * 4);
        const uint8_t* in = data.data() + rowCount * 2;
        for (size_t c = 0; c < channels; ++c)
            in += UnpackPlane(data.data() + c * height * 2, in, rows, width, offsetOf(c));
    }
    // Colours stored against white are un-matted; an image without any alpha is opaque.
    if (channels == 3 || !UnmatFromWhite(rows, width)) MakeOpaque(rows, width);
    surface->ExtendEdges();
    return false;
}

bool CPsdLoader::ReadLayers(std::vector<PsdLayerRecord>& layers, int& width, int& height, const FilePtr& file,
                            IGraphicsRenderer& renderer) {
    layers.clear();
    if (!file || ReadLayersFrom(*file, renderer, layers, width, height)) {
        layers.clear();
        return true;
    }
    return false;
}
