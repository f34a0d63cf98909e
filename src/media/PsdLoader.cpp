#include "media/PsdLoader.h"

#include <algorithm>
#include <cstring>

namespace {

uint16_t ReadBig16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t ReadBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Skips a section that starts with its 4-byte big-endian length. True on failure.
bool SkipSection(CFile& file) {
    uint8_t length[4];
    if (ReadImageBytes(file, length, 4) != 4) return true;
    return file.Seek(int64_t(ReadBig32(length)), 1) != 0;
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

// Un-mats colours stored against white, then makes an image without any alpha opaque.
void FinishAlpha(const std::vector<uint8_t*>& rows, size_t width, bool hasAlpha) {
    bool anyAlpha = false;
    if (hasAlpha) {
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
    }
    if (anyAlpha) return;
    for (uint8_t* row : rows)
        for (size_t x = 0; x < width; ++x)
            row[x * 4 + 3] = 255;
}

} // namespace

void CPsdLoader::GetExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("psd");
    extensions.push_back("PSD");
}

bool CPsdLoader::Load(const SurfacePtr& surface, const FilePtr& file) {
    if (!surface || !file || file->Seek(0, 0) != 0) return true;
    // Signature, version and reserved bytes, channels, height, width, depth, colour mode.
    uint8_t header[26];
    if (ReadImageBytes(*file, header, sizeof header) != sizeof header || std::memcmp(header, "8BPS", 4) != 0)
        return true;
    const size_t channels = ReadBig16(header + 12);
    const uint32_t height = ReadBig32(header + 14);
    const uint32_t width = ReadBig32(header + 18);
    if ((channels != 3 && channels != 4) || ReadBig16(header + 22) != 8 || ReadBig16(header + 24) != 3)
        return true;
    if (width == 0 || height == 0 || width > uint32_t(kMaxImageSide) || height > uint32_t(kMaxImageSide))
        return true;
    // Colour-mode data, image resources, layer and mask information.
    for (int i = 0; i < 3; ++i)
        if (SkipSection(*file)) return true;
    uint8_t compressionBytes[2];
    if (ReadImageBytes(*file, compressionBytes, 2) != 2) return true;
    const int compression = ReadBig16(compressionBytes);
    if (compression != 0 && compression != 1) return true;

    // Refuse a size whose smallest possible encoding is longer than the rest of the file
    // before allocating anything for it. A PackBits run yields at most 128 bytes.
    const int64_t position = file->Tell();
    const int64_t fileSize = file->GetSize();
    if (position < 0 || fileSize < position) return true;
    const uint64_t remaining = uint64_t(fileSize - position);
    const uint64_t rowCount = uint64_t(channels) * height;
    const uint64_t needed =
        compression == 0 ? rowCount * width : rowCount * 2 + rowCount * 2 * ((width + 127) / 128);
    if (remaining < needed) return true;
    std::vector<uint8_t> data(remaining);
    if (ReadImageBytes(*file, data.data(), data.size()) != data.size()) return true;
    if (compression == 1) {
        // Row byte counts of every channel come first; rows they claim must all be there.
        uint64_t packed = 0;
        for (uint64_t r = 0; r < rowCount; ++r)
            packed += ReadBig16(data.data() + r * 2);
        if (packed > remaining - rowCount * 2) return true;
    }

    if (surface->Create(int(width), int(height), channels == 3 ? SURFACE_RGB32 : SURFACE_ARGB32, 0))
        return true;
    surface->Lock();
    std::vector<uint8_t*> rows(height);
    for (uint32_t y = 0; y < height; ++y) {
        rows[y] = surface->GetRow(int(y));
        if (rows[y] == nullptr) return true;
    }

    // Channels 0, 1, 2 are red, green, blue (bytes 2, 1, 0 of a pixel); 3 is alpha.
    if (compression == 0) {
        const uint8_t* in = data.data();
        for (size_t c = 0; c < channels; ++c) {
            const size_t offset = c == 3 ? 3 : 2 - c;
            for (uint32_t y = 0; y < height; ++y, in += width)
                for (uint32_t x = 0; x < width; ++x)
                    rows[y][x * 4 + offset] = in[x];
        }
    } else {
        // The packed rows follow their counts in the same order. Rows that unpack short
        // leave zeros.
        const uint8_t* counts = data.data();
        for (uint8_t* row : rows)
            std::memset(row, 0, size_t(width) * 4);
        const uint8_t* in = data.data() + rowCount * 2;
        for (size_t c = 0; c < channels; ++c) {
            const size_t offset = c == 3 ? 3 : 2 - c;
            for (uint32_t y = 0; y < height; ++y) {
                const size_t count = ReadBig16(counts + (c * height + y) * 2);
                UnpackRow(in, count, rows[y] + offset, width, 4);
                in += count;
            }
        }
    }
    FinishAlpha(rows, width, channels == 4);
    surface->ExtendEdges();
    return false;
}
