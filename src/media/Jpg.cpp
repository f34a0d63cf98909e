#include "media/Jpg.h"

#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg reports errors through its error manager, which here longjmps back to the decoding
// function. Those functions keep only trivially destructible locals; the decompressor and the
// row tables live in the callers, outside the jump frames, so no destructor is ever skipped.

namespace {

// Working memory libjpeg may take for one image (progressive images keep every coefficient).
constexpr long kMaxDecoderMemory = 512L << 20;

struct JpegError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// A stream that ends early would be completed with made-up gray data: treat it as broken.
// Other warnings (recoverable corruption) are ignored, as is all message output.
void JpegEmitMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) JpegErrorExit(info);
}
void JpegOutputMessage(j_common_ptr) {}

struct JpegDecoder {
    jpeg_decompress_struct info{};
    JpegError error{};
    bool created = false;

    JpegDecoder() = default;
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;
    ~JpegDecoder() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

// Creates the decompressor over the bytes and reads the header. True on failure.
bool ReadJpegHeader(JpegDecoder* decoder, const uint8_t* data, int size) {
    decoder->info.err = jpeg_std_error(&decoder->error.manager);
    decoder->error.manager.error_exit = JpegErrorExit;
    decoder->error.manager.emit_message = JpegEmitMessage;
    decoder->error.manager.output_message = JpegOutputMessage;
    if (setjmp(decoder->error.jump)) return true;
    jpeg_create_decompress(&decoder->info);
    decoder->created = true;
    decoder->info.mem->max_memory_to_use = kMaxDecoderMemory;
    jpeg_mem_src(&decoder->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&decoder->info, TRUE);
    return false;
}

// Chooses the output and computes its size. True on failure.
bool PrepareOutput(JpegDecoder* decoder, J_COLOR_SPACE space) {
    if (setjmp(decoder->error.jump)) return true;
    jpeg_decompress_struct& info = decoder->info;
    info.out_color_space = space;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    info.quantize_colors = FALSE;
    info.dither_mode = JDITHER_NONE;
    jpeg_calc_output_dimensions(&info);
    return info.output_width == 0 || info.output_height == 0 ||
           info.output_width > JDIMENSION(kMaxImageSide) || info.output_height > JDIMENSION(kMaxImageSide);
}

// Decodes every scanline into rows[y]; with alpha, the fourth byte of each 4-byte pixel is
// then taken from alpha (width bytes per row). True on failure.
bool DecodeRows(JpegDecoder* decoder, uint8_t* const* rows, const uint8_t* alpha) {
    if (setjmp(decoder->error.jump)) return true;
    jpeg_decompress_struct& info = decoder->info;
    jpeg_start_decompress(&info);
    const size_t width = info.output_width;
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        JSAMPROW row = rows[y];
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return true;
        if (alpha != nullptr) {
            const uint8_t* source = alpha + size_t(y) * width;
            for (size_t x = 0; x < width; ++x)
                row[x * 4 + 3] = source[x];
        }
    }
    jpeg_finish_decompress(&info);
    return false;
}

} // namespace

void CJpg::GetExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("jpg");
    extensions.push_back("jpeg");
    extensions.push_back("JPG");
    extensions.push_back("JPEG");
}

bool CJpg::Load(const SurfacePtr& surface, const FilePtr& file) {
    if (!surface || !file) return true;
    const int64_t size = file->GetSize();
    if (size < 0 || size > INT_MAX - 4096 || file->Seek(0, 0) != 0) return true;
    std::vector<uint8_t> bytes(size_t(size) + 4096);
    const size_t got = ReadImageBytes(*file, bytes.data(), size_t(size));
    return LoadFromMemory(surface, bytes.data(), int(got), nullptr, 0);
}

bool CJpg::LoadFromMemory(const SurfacePtr& surface, const uint8_t* data, int size, const uint8_t* alphaData,
                          int alphaSize) {
    if (!surface || data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xD8) return true;

    // Both headers are read and the sizes compared before either image is decoded: an alpha
    // image whose header claims another size (up to 16384 x 16384, a quarter of a gigabyte and
    // seconds of work) costs no more than its header.
    JpegDecoder alpha;
    if (alphaData != nullptr) {
        if (alphaSize < 2) return true;
        if (ReadJpegHeader(&alpha, alphaData, alphaSize) || alpha.info.num_components != 1) return true;
        if (PrepareOutput(&alpha, JCS_GRAYSCALE) || alpha.info.output_components != 1) return true;
    }

    JpegDecoder image;
    if (ReadJpegHeader(&image, data, size)) return true;
    int format;
    J_COLOR_SPACE space;
    if (image.info.num_components == 3) {
        format = alphaData != nullptr ? SURFACE_ARGB32 : SURFACE_RGB32;
        space = JCS_EXT_BGRX;
    } else if (image.info.num_components == 1 && alphaData == nullptr) {
        format = SURFACE_A8;
        space = JCS_GRAYSCALE;
    } else {
        return true;
    }
    if (PrepareOutput(&image, space)) return true;
    const int width = int(image.info.output_width);
    const int height = int(image.info.output_height);
    if (image.info.output_components != (format == SURFACE_A8 ? 1 : 4)) return true;

    if (alphaData != nullptr) {
        // The alpha image is applied pixel for pixel, so it must have the colour image's size.
        const size_t alphaWidth = alpha.info.output_width;
        const size_t alphaHeight = alpha.info.output_height;
        if (alphaWidth != size_t(width) || alphaHeight != size_t(height)) return true;
        if (scratch.size() < alphaWidth * alphaHeight) scratch.resize(alphaWidth * alphaHeight);
        std::vector<uint8_t*> rows(alphaHeight);
        for (size_t y = 0; y < alphaHeight; ++y)
            rows[y] = scratch.data() + y * alphaWidth;
        if (DecodeRows(&alpha, rows.data(), nullptr)) return true;
    }

    if (surface->Create(width, height, format, 0)) return true;
    surface->Lock();
    std::vector<uint8_t*> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        rows[size_t(y)] = surface->GetRow(y);
        if (rows[size_t(y)] == nullptr) return true;
    }
    if (DecodeRows(&image, rows.data(), alphaData != nullptr ? scratch.data() : nullptr)) return true;
    surface->ExtendEdges();
    return false;
}
