/*
 * Keeps an OpenGL texture in step with a surface, or for a render target holds its pixels only in
 * a texture behind a framebuffer object. The getters make the OpenGL names lazily through
 * MakeTexture, after ObjectsCurrent has checked them against the device's generation. A name is
 * never deleted directly once made: ReleaseDeviceObjects hands it to the device, and a lost
 * context's names are only forgotten. Every write path sets the atomic dirty and grayDirty flags.
 * The upload paths clear them with exchange, so each change costs one upload. Any change to a
 * texture or framebuffer is preceded by device->FlushDraws.
 */
#include "render/gl/GpuSurface.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>

#include "core/LittleEndian.h"

#include "render/gl/GpuDevice.h"

namespace {

// The internal and client formats passed to glTexImage2D, plus the swizzle applied when the
// texture is sampled.
struct TextureFormat {
    GLint internal;
    GLenum format;
    GLint swizzle[4];
};

// False for any format but these three; callers then treat the surface as having no texture.
bool FormatOf(int surfaceFormat, TextureFormat& out) {
    switch (surfaceFormat) {
    // Read as the alpha of a mask, as the mask's only channel is.
    case SURFACE_A8: out = {GL_R8, GL_RED, {GL_ONE, GL_ONE, GL_ONE, GL_RED}}; return true;
    // The fourth byte is no alpha: the picture is opaque.
    case SURFACE_RGB32: out = {GL_RGBA8, GL_BGRA, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}}; return true;
    // GL_BGRA over unsigned bytes reads memory as B, G, R, A. That is a little-endian 0xAARRGGBB,
    // the same layout GetPixel reads and Fill decodes.
    case SURFACE_ARGB32: out = {GL_RGBA8, GL_BGRA, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}}; return true;
    default: return false;
    }
}

// An 8-bit surface drawn as a picture: its value in every colour channel, opaque.
const TextureFormat kGrayPicture{GL_R8, GL_RED, {GL_RED, GL_RED, GL_RED, GL_ONE}};

// Leaves the new texture bound to GL_TEXTURE_2D. The storage has no data, so its content is
// undefined until an upload or a Fill. Only level 0 exists, so sampling never needs mipmaps.
GLuint NewTexture(const TextureFormat& f, int width, int height) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, width, height, 0, f.format, GL_UNSIGNED_BYTE, nullptr);
    return name;
}

// Restores the caller's draw framebuffer binding. On an incomplete framebuffer it deletes only the
// framebuffer and returns 0; the texture stays with the caller.
GLuint NewFramebuffer(GLuint texture) {
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
    if (!complete) {
        glDeleteFramebuffers(1, &name);
        return 0;
    }
    return name;
}

// Rejects zero or negative sizes. With a limit of 16384, a 20000 x 10 surface gets no texture.
bool FitsTexture(int width, int height) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    return width > 0 && height > 0 && width <= limit && height <= limit;
}

} // namespace

CGpuSurface::CGpuSurface(std::shared_ptr<CGpuDevice> device) : device(std::move(device)) {}

CGpuSurface::~CGpuSurface() { ReleaseDeviceObjects(); }

void CGpuSurface::ReleaseDeviceObjects() {
    // Never deleted here: this may be the loader thread. The main thread deletes them.
    device->Discard(generation, texture, framebuffer);
    device->Discard(generation, backTexture, backFramebuffer);
    device->Discard(generation, grayTexture, 0);
    // Zeroed names make the next getter build new objects, and the set flags make it upload into
    // them.
    texture = framebuffer = backTexture = backFramebuffer = grayTexture = 0;
    backCopyValid = false;
    dirty = true;
    grayDirty = true;
}

// True on failure. A render target's base surface is made 0 x 0 so that no memory is allocated;
// its size is then set directly, with negative values clamped to 0.
bool CGpuSurface::Create(int newWidth, int newHeight, int newFormat, int newFlags) {
    ReleaseDeviceObjects();
    if (!(newFlags & SURFACE_RENDER_TARGET))
        return CSurface::Create(newWidth, newHeight, newFormat, newFlags);
    // A render target's pixels are its texture alone.
    const bool failed = CSurface::Create(0, 0, newFormat, newFlags);
    owned.reset();
    pixels = nullptr;
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    // Only the base call can fail here. An oversized target fails later, when FitsTexture refuses
    // its texture.
    return failed;
}

uint8_t* CGpuSurface::GetRow(int y) {
    if (IsRenderTarget()) return nullptr;
    // Rows are handed out for writing as well as reading: the textures must be brought up to date.
    dirty = true;
    grayDirty = true;
    return CSurface::GetRow(y);
}

int CGpuSurface::GetPixel(const TPoint<int>& point) {
    if (IsRenderTarget()) return -1;
    // A read: through the plain surface's rows, which leave the texture as it is.
    const uint8_t* row = CSurface::GetRow(point.y);
    if (row == nullptr) return -1;
    // An A8 pixel is one byte. Others are four bytes read little-endian: bytes 10 20 30 FF give
    // 0xFF302010, which is alpha FF, red 30, green 20, blue 10.
    if (format == SURFACE_A8) return row[point.x];
    const uint8_t* p = row + ptrdiff_t(point.x) * 4;
    return int(ReadLe32(p));
}

void CGpuSurface::Fill(int value) {
    if (!IsRenderTarget()) {
        CSurface::Fill(value);
        dirty = true;
        grayDirty = true;
        return;
    }
    // On first use this makes the texture, and MakeTexture calls Fill(0) again. That nested call
    // finds the texture already set, so it does not recurse further.
    const GLuint target = GetFramebuffer();
    if (target == 0) return;
    device->FlushDraws();
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    const uint32_t v = uint32_t(value);
    // Only the low byte of an A8 value counts; it goes to red, which the swizzle shows as alpha.
    if (format == SURFACE_A8) {
        glClearColor(float(v & 0xFF) / 255.0f, 0.0f, 0.0f, 0.0f);
    } else {
        // For example 0x80FF0000 clears to red 1.0, green 0, blue 0, alpha 128/255 (about 0.502).
        glClearColor(float(v >> 16 & 0xFF) / 255.0f, float(v >> 8 & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f,
                     float(v >> 24) / 255.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    // Puts back the caller's binding, so a Fill does not redirect later drawing.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
}

// Callers ignore the result and rely on the zeroed names. Those names are not passed to Discard,
// since they died with the old context.
bool CGpuSurface::ObjectsCurrent() {
    if (generation == device->GetGeneration()) return true;
    // Gone with the old context: forgotten, not deleted.
    texture = framebuffer = backTexture = backFramebuffer = grayTexture = 0;
    backCopyValid = false;
    dirty = true;
    grayDirty = true;
    generation = device->GetGeneration();
    return false;
}

bool CGpuSurface::MakeTexture() {
    TextureFormat f;
    // True means no texture: an unknown format, or a size outside the limit.
    if (!FormatOf(format, f) || !FitsTexture(width, height)) return true;
    texture = NewTexture(f, width, height);
    if (IsRenderTarget()) {
        // The texture is stored before the framebuffer is made, so that Fill's nested
        // GetFramebuffer sees it and does not make another.
        framebuffer = NewFramebuffer(texture);
        if (framebuffer == 0) {
            glDeleteTextures(1, &texture);
            texture = 0;
            return true;
        }
        // A new render target is transparent black, as a cleared one.
        Fill(0);
    }
    return false;
}

void CGpuSurface::Upload() {
    // The flag is cleared even when nothing is uploaded. A render target has no pixels to send.
    if (!dirty.exchange(false) || IsRenderTarget() || pixels == nullptr) return;
    TextureFormat f;
    if (!FormatOf(format, f)) return;
    // Quads gathered before the change show the old pixels.
    device->FlushDraws();
    glBindTexture(GL_TEXTURE_2D, texture);
    // Rows are read as packed: width times the bytes per pixel, with no padding between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, f.format, GL_UNSIGNED_BYTE, pixels);
}

uint32_t CGpuSurface::GetTexture() {
    if (!device->IsUsable()) return 0;
    ObjectsCurrent();
    // The generation is checked first, so that after a new context a zero name leads to a fresh
    // texture.
    if (texture == 0 && MakeTexture()) return 0;
    // While valid, the back copy is sampled instead and no upload happens.
    if (backCopyValid && backTexture != 0) return backTexture;
    Upload();
    return texture;
}

uint32_t CGpuSurface::GetPictureTexture() {
    // Only an in-memory A8 surface gets the separate gray texture.
    if (format != SURFACE_A8 || IsRenderTarget()) return GetTexture();
    if (!device->IsUsable()) return 0;
    ObjectsCurrent();
    if (grayTexture == 0) {
        // Without pixels there is nothing to show, so no empty texture is made.
        if (pixels == nullptr || !FitsTexture(width, height)) return 0;
        grayTexture = NewTexture(kGrayPicture, width, height);
        grayDirty = true;
    }
    if (grayDirty.exchange(false) && pixels != nullptr) {
        device->FlushDraws();
        glBindTexture(GL_TEXTURE_2D, grayTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, pixels);
    }
    return grayTexture;
}

uint32_t CGpuSurface::GetFramebuffer() {
    if (!IsRenderTarget() || !device->IsUsable()) return 0;
    ObjectsCurrent();
    if (texture == 0 && MakeTexture()) return 0;
    return framebuffer;
}

// The back texture has the target's size and format and is made once, on first use.
bool CGpuSurface::UpdateBackCopy(const TRect<int>& area) {
    const GLuint source = GetFramebuffer();
    if (source == 0) return true;
    if (backTexture == 0) {
        TextureFormat f;
        if (!FormatOf(format, f)) return true;
        backTexture = NewTexture(f, width, height);
        backFramebuffer = NewFramebuffer(backTexture);
        if (backFramebuffer == 0) {
            glDeleteTextures(1, &backTexture);
            backTexture = 0;
            return true;
        }
    }
    // Clips to the surface. For example, left -5 with width 20 on a 10-wide surface copies columns
    // 0 to 10.
    const int left = std::max(area.left, 0);
    const int top = std::max(area.top, 0);
    const int right = std::min(area.left + area.width, width);
    const int bottom = std::min(area.top + area.height, height);
    // An area that is clipped to nothing still switches sampling to the back copy, but copies no
    // pixels.
    backCopyValid = true;
    if (left >= right || top >= bottom) return false;
    device->FlushDraws();
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, backFramebuffer);
    // The source and destination rectangles are the same, so the copy does no scaling or moving.
    glBlitFramebuffer(left, top, right, bottom, left, top, right, bottom, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    return false;
}
