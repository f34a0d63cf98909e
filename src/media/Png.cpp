/*
 * Decodes PNG files into surfaces with libpng and encodes surfaces into a growable memory buffer.
 * Load checks the first bytes itself, then lets ReadPngHeader pick a surface format and transforms
 * whose rows match the surface's layout, creates the surface and has ReadRows fill its rows
 * directly. ReadComments reads the chunks itself rather than through libpng. SaveWithComments
 * gathers the surface rows and comments into a PngImage for WriteImage, which writes through
 * PngWriteToBuffer. libpng errors are confined to the functions that call setjmp.
 */
#include "media/Png.h"

#include <png.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

// libpng reports errors by longjmp. Every function below that arms png_jmpbuf keeps only
// trivially destructible locals, and the callbacks have no live C++ object when they raise an
// error, so a longjmp never skips a destructor. Objects with destructors (row tables, the
// structure guards) live in the callers, outside the jump frames.

namespace {

// Load compares only the first four bytes of this signature, while ReadComments compares all
// eight.
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng's error callback must not return: png_longjmp jumps back to the setjmp in ReadPngHeader,
// ReadRows or WriteImage, which then returns true.
[[noreturn]] void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngIgnoreWarning(png_structp, png_const_charp) {}

// libpng asks for exact byte counts, so a short read is raised as an error. A truncated file
// therefore fails instead of being decoded in part.
void PngReadFromFile(png_structp png, png_bytep out, size_t count) {
    CFile* file = static_cast<CFile*>(png_get_io_ptr(png));
    size_t got = 0;
    try {
        got = ReadImageBytes(*file, out, count);
    } catch (...) {
        got = 0; // no C++ exception may cross libpng's frames
    }
    if (got != count) png_error(png, "short read");
}

// Twice the capacity, or enough for the write when that is more. True when memory runs out.
bool GrowBuffer(PngWriteBuffer& buffer, int count) noexcept {
    // With capacity 102400, size 102000 and count 1000, wanted is max(204800, 103000) = 204800;
    // the result is capped at INT_MAX.
    const int64_t wanted = std::max<int64_t>(int64_t(buffer.capacity) * 2, int64_t(buffer.size) + count);
    const int64_t capacity = std::min<int64_t>(wanted, INT_MAX);
    // A nothrow allocation, because this runs inside libpng's frames, where an exception must not
    // pass.
    uint8_t* grown = new (std::nothrow) uint8_t[size_t(capacity)];
    if (grown == nullptr) return true;
    if (buffer.size > 0) std::memcpy(grown, buffer.data.get(), size_t(buffer.size));
    buffer.data.reset(grown);
    buffer.capacity = int(capacity);
    return false;
}

void PngWriteToBuffer(png_structp png, png_bytep bytes, size_t count) {
    auto* buffer = static_cast<PngWriteBuffer*>(png_get_io_ptr(png));
    // Keeps size + count inside an int; with size INT_MAX - 10, a write of 20 bytes fails.
    if (count > size_t(INT_MAX - buffer->size)) png_error(png, "image too large");
    const int n = int(count);
    if (buffer->data) {
        // Grows only when the room left after size is smaller than the write.
        if (buffer->capacity - buffer->size < n && GrowBuffer(*buffer, n)) png_error(png, "out of memory");
        std::memcpy(buffer->data.get() + buffer->size, bytes, count);
    }
    // Size advances even without storage, which is how a capacity-0 buffer counts.
    buffer->size += n;
}

void PngFlush(png_structp) {}

// Lives in the caller, outside the setjmp frames, so its destructor frees libpng's structures on
// every return, including after a longjmp.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

struct PngHeader {
    int width = 0;
    int height = 0;
    int format = SURFACE_ARGB32;
};

// Picks the surface format and sets libpng's transforms for it. True for an unsupported
// colour type or depth.
bool SetTransforms(png_structp png, png_infop info, int colorType, int depth, int& format) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        // Gray below 8 bits widens to one byte per pixel; 16-bit gray is reduced by strip_16
        // below, so A8 always gets one byte.
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        format = SURFACE_A8;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (depth != 8 && depth != 16) return true;
        // The filler byte 0xFF after each pixel gives four bytes per pixel with opaque alpha.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        format = SURFACE_RGB32;
        break;
    case PNG_COLOR_TYPE_PALETTE: {
        png_set_palette_to_rgb(png);
        png_bytep alpha = nullptr;
        int entries = 0;
        // Only a palette with at least one tRNS entry gets an alpha channel; otherwise it is
        // expanded as opaque RGB32.
        if (png_get_valid(png, info, PNG_INFO_tRNS) != 0 &&
            png_get_tRNS(png, info, &alpha, &entries, nullptr) != 0 && entries >= 1) {
            png_set_tRNS_to_alpha(png);
            format = SURFACE_ARGB32;
        } else {
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            format = SURFACE_RGB32;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        // Gray plus alpha becomes four bytes per pixel: the gray value three times, then alpha.
        png_set_gray_to_rgb(png);
        format = SURFACE_ARGB32;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (depth != 8 && depth != 16) return true;
        format = SURFACE_ARGB32;
        break;
    default: return true;
    }
    if (depth == 16) png_set_strip_16(png);
    // Swaps red and blue so that bytes come out as blue, green, red, alpha, which is the surface's
    // order.
    png_set_bgr(png);
    return false;
}

// Reads the header and prepares the transforms. True on failure.
bool ReadPngHeader(png_structp png, png_infop info, bool probe, PngHeader* out) {
    if (setjmp(png_jmpbuf(png))) return true;
    // Makes png_read_info refuse a width or height above kMaxImageSide, which keeps the int
    // conversions below in range.
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Only IHDR, PLTE, tRNS, IDAT and IEND matter for the pixels. Every other chunk is skipped
    // unread: libpng would otherwise allocate whatever length a text chunk claims.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    out->width = int(width);
    out->height = int(height);
    // A probe stops after the size; no transforms are set and nothing is decoded.
    if (probe) return false;
    if (SetTransforms(png, info, colorType, depth, out->format)) return true;
    // Lets png_read_image run every interlace pass, so Adam7 images fill the same row table.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The transforms must give exactly the surface's row layout.
    const size_t pixelBytes = out->format == SURFACE_A8 ? 1 : 4;
    // A 100-pixel-wide ARGB32 image must give 400 bytes per row; any other count means the
    // transforms do not match the surface, and the load fails.
    return png_get_rowbytes(png, info) != size_t(width) * pixelBytes;
}

bool ReadRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return true;
    // Decodes all rows in one call, then reads the chunks after the image data; a truncated file
    // fails there too, through the short-read check.
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return false;
}

// A plain aggregate with pointers only, so passing it into WriteImage's setjmp frame carries no
// destructor.
struct PngImage {
    int width;
    int height;
    int colorType;
    bool stripFiller;
    png_bytepp rows;
    png_textp texts;
    int textCount;
    int level;
};

bool WriteImage(png_structp png, png_infop info, PngWriteBuffer* buffer, const PngImage* image) {
    if (setjmp(png_jmpbuf(png))) return true;
    png_set_write_fn(png, buffer, PngWriteToBuffer, PngFlush);
    // Filter type None is set for every row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, image->level);
    // Bit depth 8 for every colour type: A8 has one byte per pixel, and the 32-bit formats have 8
    // bits per channel.
    png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8, image->colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image->textCount > 0) png_set_text(png, info, image->texts, image->textCount);
    png_write_info(png, info);
    // An RGB32 row has four bytes per pixel but the PNG has three channels, so the fourth byte is
    // dropped.
    if (image->stripFiller) png_set_filler(png, 0, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_write_image(png, image->rows);
    png_write_end(png, info);
    return false;
}

} // namespace

void CPng::GetExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("png");
    extensions.push_back("PNG");
}

bool CPng::Load(const SurfacePtr& surface, const FilePtr& file) {
    if (!file) return true;
    uint8_t head[16];
    // Sixteen bytes cover the 8-byte signature, the first chunk's 4-byte length and its 4-byte
    // type at offset 12, which must be IHDR.
    if (file->Seek(0, 0) != 0 || ReadImageBytes(*file, head, sizeof head) != sizeof head) return true;
    if (std::memcmp(head, kSignature, 4) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return true;
    // Rewinds because libpng reads and checks the signature itself.
    if (file->Seek(0, 0) != 0) return true;

    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngIgnoreWarning);
    if (reader.png == nullptr) return true;
    reader.info = png_create_info_struct(reader.png);
    if (reader.info == nullptr) return true;
    // The file is passed as a raw pointer; the caller's FilePtr keeps it alive for the whole load.
    png_set_read_fn(reader.png, file.get(), PngReadFromFile);

    PngHeader header;
    if (ReadPngHeader(reader.png, reader.info, !surface, &header)) return true;
    if (!surface) return false;

    if (surface->Create(header.width, header.height, header.format, 0)) return true;
    surface->Lock();
    // The row table lives here, outside ReadRows' setjmp frame, so a longjmp skips no destructor;
    // each entry points straight into the surface.
    std::vector<png_bytep> rows(size_t(header.height));
    for (int y = 0; y < header.height; ++y) {
        rows[size_t(y)] = surface->GetRow(y);
        if (rows[size_t(y)] == nullptr) return true;
    }
    if (ReadRows(reader.png, rows.data())) return true;
    surface->ExtendEdges();
    return false;
}

bool CPng::ReadComments(const FilePtr& file, PngComments& out) {
    if (!file || file->Seek(0, 0) != 0) return true;
    uint8_t signature[8];
    if (ReadImageBytes(*file, signature, 8) != 8 || std::memcmp(signature, kSignature, 8) != 0) return true;
    const int64_t fileSize = file->GetSize();
    for (;;) {
        uint8_t head[8];
        if (ReadImageBytes(*file, head, 8) != 8) return true;
        // The chunk length is big-endian: bytes 00 00 01 00 give 256.
        const uint32_t length =
            uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
        if (std::memcmp(head + 4, "IEND", 4) == 0) return false;
        if (std::memcmp(head + 4, "tEXt", 4) != 0) {
            // Skips the chunk data and its 4-byte CRC.
            if (file->Seek(int64_t(length) + 4, 1) != 0) return true;
            continue;
        }
        // A chunk longer than the rest of the file cannot be complete: refuse it before
        // allocating room for it.
        const int64_t position = file->Tell();
        // When the size and position are known, the length is compared with what remains: a size
        // of 1000, position 900 and length 200 are refused. Otherwise the length is capped at
        // 0x7FFFFFFF.
        if (fileSize >= 0 && position >= 0 ? int64_t(length) > fileSize - position : length > 0x7FFFFFFFu)
            return true;
        std::string data(length, '\0');
        if (ReadImageBytes(*file, data.data(), length) != length) return true;
        // The keyword ends at the first zero byte and the text follows it; without a zero, the
        // whole chunk becomes the keyword with empty text. A repeated keyword keeps the later
        // text.
        const size_t zero = data.find('\0');
        if (zero == std::string::npos)
            out[data] = std::string();
        else
            out[data.substr(0, zero)] = data.substr(zero + 1);
        // Skips the CRC after the data.
        if (file->Seek(4, 1) != 0) return true;
    }
}

bool CPng::SaveWithComments(const SurfacePtr& surface, PngWriteBuffer& buffer, int level,
                            const PngComments& comments) {
    // Writing always starts at the buffer's beginning, reusing its allocation; after a failure,
    // size does not describe a valid PNG.
    buffer.size = 0;
    if (!surface) return true;
    PngImage image{};
    image.width = surface->GetWidth();
    image.height = surface->GetHeight();
    image.level = level;
    switch (surface->GetFormat()) {
    case SURFACE_A8: image.colorType = PNG_COLOR_TYPE_GRAY; break;
    case SURFACE_RGB32:
        image.colorType = PNG_COLOR_TYPE_RGB;
        image.stripFiller = true;
        break;
    case SURFACE_ARGB32: image.colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: return true;
    }
    if (image.width <= 0 || image.height <= 0) return true;

    // The row pointers are taken after Lock and are used directly as libpng's input rows.
    surface->Lock();
    std::vector<png_bytep> rows(size_t(image.height));
    for (int y = 0; y < image.height; ++y) {
        rows[size_t(y)] = surface->GetRow(y);
        if (rows[size_t(y)] == nullptr) return true;
    }
    image.rows = rows.data();

    // libpng copies the comments when they are set, so pointers into the map suffice.
    std::vector<png_text> texts(comments.size());
    size_t i = 0;
    for (const auto& [keyword, text] : comments) {
        // libpng would shorten a long keyword on its own; refuse it instead.
        if (keyword.empty() || keyword.size() > 79) return true;
        png_text& entry = texts[i++];
        std::memset(&entry, 0, sizeof entry);
        entry.compression = PNG_TEXT_COMPRESSION_NONE;
        entry.key = const_cast<char*>(keyword.c_str());
        entry.text = const_cast<char*>(text.c_str());
        // The length stops at the first zero byte, so text after an embedded zero is not written.
        entry.text_length = std::strlen(text.c_str());
    }
    image.texts = texts.data();
    image.textCount = int(texts.size());

    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngIgnoreWarning);
    if (writer.png == nullptr) return true;
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) return true;
    // libpng errors during writing come back here as true from WriteImage; the writer guard then
    // frees the structures.
    return WriteImage(writer.png, writer.info, &buffer, &image);
}

bool CPng::Save(const SurfacePtr& surface, PngWriteBuffer& buffer, int level) {
    // Same as SaveWithComments with an empty map, so no tEXt chunk is written.
    return SaveWithComments(surface, buffer, level, PngComments());
}
