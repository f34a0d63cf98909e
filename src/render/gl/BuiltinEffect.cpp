/*
 * Builds the GLSL sources of the built-in effect: one vertex shader used as it stands, and
 * fragment shaders made by putting a version line and #define lines for a pass's choices in front
 * of one shared body. A pass number packs the blend's place in kBlends with the mask and three
 * flags. BuiltinPassIndex and BuiltinPassOf turn choices into a number and back, and
 * BuiltinPassName labels each generated source. In the body, the #if blocks run in a fixed order:
 * quad scissor, windowed sample, colour key, mask, quad alpha, negative, gray, multiply, and blend
 * last.
 */
#include "render/gl/BuiltinEffect.h"

namespace {

// The blend values in pass order. A blend's place here, times 24, is its first pass number: blend
// 5 sits at place 4, so it owns passes 96 to 119.
constexpr int kBlends[] = {0, 2, 3, 4, 5, 6, 7};

// Complete with its own #version line, because it is compiled as it is. The fragment body has
// none, since BuiltinFragmentShader must put the version ahead of its #define lines.
const char* const kVertexShader = R"(#version 330 core
in vec2 position;
in vec2 backCoord;
in vec2 foreCoord;
in vec4 vertexWindow;
in vec4 vertexScissor;
in float vertexAlpha;
uniform vec2 targetSize;
uniform float targetFlip;
out vec2 texCoordBack;
out vec2 texCoordFore;
// The place in target pixels (row 0 the top row).
noperspective out vec2 targetPixel;
// The quad's own values, the same at its four corners: quads drawn together keep theirs.
flat out vec4 quadWindow;
flat out vec4 quadScissor;
flat out float quadAlpha;
void main() {
    // Row 0 of a framebuffer object is its top row, at the bottom of clip space; a window has
    // its top row at the top (targetFlip -1).
    vec2 place = position / targetSize * 2.0 - 1.0;
    gl_Position = vec4(place.x, place.y * targetFlip, 0.0, 1.0);
    texCoordBack = backCoord;
    texCoordFore = foreCoord;
    targetPixel = position;
    quadWindow = vertexWindow;
    quadScissor = vertexScissor;
    quadAlpha = vertexAlpha;
}
)";

// The choices arrive as BLEND, MASK, NEGA, GRAY, MULTIPLY, COLOR_KEY, WINDOW and QUAD_SCISSOR.
const char* const kFragmentShader = R"(
uniform sampler2D textureFore;
uniform sampler2D textureBack;
uniform sampler2D textureMask;
uniform vec3 colorMultiply;
uniform float maskTransitionVague;
uniform float maskTransitionStep;
uniform vec3 colorKey;
uniform vec2 foreTexel;
in vec2 texCoordBack;
in vec2 texCoordFore;
noperspective in vec2 targetPixel;
flat in vec4 quadWindow;
flat in vec4 quadScissor;
flat in float quadAlpha;
out vec4 result;

void main() {
#if QUAD_SCISSOR
    // The quad's own scissor, which the draw's scissor (around all its quads) cannot keep. The
    // pixel's centre is half a pixel from the edges, far more than the interpolation's error.
    if (any(lessThan(targetPixel, quadScissor.xy)) || any(greaterThanEqual(targetPixel, quadScissor.zw)))
        discard;
#endif
#if WINDOW
    // Samples stay inside the picture's part, whose edge texels repeat outward; places outside
    // it (a clip larger than the picture) are transparent.
    vec2 inner = clamp(texCoordFore, quadWindow.xy + 0.5 * foreTexel, quadWindow.zw - 0.5 * foreTexel);
#else
    // The whole picture: the texture's edge repeats outward by itself.
    vec2 inner = texCoordFore;
#endif
    vec4 fore = texture(textureFore, inner);
#if COLOR_KEY
    // Compared at the sampled colour, within half a step of 8 bits.
    fore.a = all(lessThan(abs(fore.rgb - colorKey), vec3(0.5 / 255.0))) ? 0.0 : 1.0;
#endif
#if WINDOW
    if (any(lessThan(texCoordFore, quadWindow.xy)) || any(greaterThanEqual(texCoordFore, quadWindow.zw)))
        fore.a = 0.0;
#endif
#if MASK == 1
    fore.a *= texture(textureMask, inner).a;
#elif MASK == 2
    float m = texture(textureMask, inner).a;
    if (maskTransitionVague > 0.0) {
        fore.a *= clamp((maskTransitionStep + maskTransitionVague - m) / (2.0 * maskTransitionVague), 0.0, 1.0);
    } else {
        // Without a soft edge the wipe is a threshold at the step (no 0 / 0 there).
        fore.a *= m <= maskTransitionStep + 0.5 / 255.0 ? 1.0 : 0.0;
    }
#endif
    fore.a *= quadAlpha;
#if NEGA
    fore.rgb = 1.0 - fore.rgb;
#endif
#if GRAY
    fore.rgb = vec3(dot(fore.rgb, vec3(0.298912, 0.586611, 0.114478)));
#endif
#if MULTIPLY
    fore.rgb *= colorMultiply;
#endif
#if BLEND == 0
    result = fore;
#elif BLEND == 2
    result = vec4(fore.rgb * fore.a, 0.0);
#elif BLEND == 3
    result = vec4(fore.rgb + (1.0 - fore.rgb) * (1.0 - fore.a), 1.0);
#else
    vec4 back = texture(textureBack, texCoordBack);
    float outAlpha = back.a * (1.0 - fore.a) + fore.a;
#if BLEND == 4
    vec3 both = fore.rgb;
#elif BLEND == 5
    vec3 both = clamp(back.rgb + fore.rgb, 0.0, 1.0);
#elif BLEND == 6
    vec3 both = 1.0 - (1.0 - back.rgb) * (1.0 - fore.rgb);
#else
    vec3 both = back.rgb * fore.rgb;
#endif
    // Where neither is there the target pixel stays as it was.
    if (outAlpha <= 0.0) {
        result = back;
    } else {
        vec3 sum = both * back.a * fore.a + back.rgb * back.a * (1.0 - fore.a) + fore.rgb * fore.a * (1.0 - back.a);
        result = vec4(sum / outAlpha, outAlpha);
    }
#endif
}
)";

} // namespace

int BuiltinPassIndex(const BuiltinPass& pass) {
    // The loop checks all seven entries. They are distinct, so at most one matches, and i stays -1
    // for a blend such as 1 that is not in the list.
    int i = -1;
    for (int j = 0; j < 7; ++j) {
        if (kBlends[j] == pass.blend) i = j;
    }
    // The flags are bools, each worth 0 or 1, so only the blend and the mask need range checks.
    // Each blend and mask pair then owns a run of eight numbers.
    if (i < 0 || pass.mask < MASK_NONE || pass.mask > MASK_TRANSITION) return -1;
    // Example: blend 3 (place 2), mask 2, negative and multiply give 48 + 16 + 4 + 1 = 69.
    return 24 * i + 8 * pass.mask + 4 * int(pass.negative) + 2 * int(pass.grayscale) + int(pass.multiply);
}

BuiltinPass BuiltinPassOf(int index) {
    BuiltinPass pass;
    // An index outside 0 to 167 gives the default choices, which are the same as those of pass 0.
    if (index < 0 || index >= kBuiltinPassCount) return pass;
    // Example 69: 69 / 24 = 2 gives blend kBlends[2] = 3. 69 % 24 = 21, and 21 / 8 = 2 gives the
    // mask. The low bits of 69 (binary 1000101) set negative and multiply, which works because 24
    // is a multiple of 8.
    pass.blend = kBlends[index / 24];
    pass.mask = index % 24 / 8;
    pass.negative = (index & 4) != 0;
    pass.grayscale = (index & 2) != 0;
    pass.multiply = (index & 1) != 0;
    return pass;
}

std::string BuiltinPassName(int index) {
    const BuiltinPass p = BuiltinPassOf(index);
    // Pass 69 becomes "blend_3_mask_2_nega_1_gray_0_multiply_1".
    return "blend_" + std::to_string(p.blend) + "_mask_" + std::to_string(p.mask) + "_nega_" +
           std::to_string(int(p.negative)) + "_gray_" + std::to_string(int(p.grayscale)) + "_multiply_" +
           std::to_string(int(p.multiply));
}

const std::string& QuadVertexShader() {
    // Built once on first use. The reference it returns stays valid until the program ends.
    static const std::string source = kVertexShader;
    return source;
}

std::string BuiltinFragmentShader(int index, bool colorKey, bool window, bool scissor) {
    const BuiltinPass p = BuiltinPassOf(index);
    // #version must be the first statement of a GLSL source, so it comes before the #define lines
    // and the body follows them.
    std::string source = "#version 330 core\n";
    source += "// " + BuiltinPassName(index) + "\n";
    source += "#define BLEND " + std::to_string(p.blend) + "\n";
    source += "#define MASK " + std::to_string(p.mask) + "\n";
    source += "#define NEGA " + std::to_string(int(p.negative)) + "\n";
    source += "#define GRAY " + std::to_string(int(p.grayscale)) + "\n";
    source += "#define MULTIPLY " + std::to_string(int(p.multiply)) + "\n";
    // Every choice is defined as 0 or 1, never left undefined, so each #if in the body picks its
    // code explicitly.
    source += "#define COLOR_KEY " + std::string(colorKey ? "1" : "0") + "\n";
    source += "#define WINDOW " + std::string(window ? "1" : "0") + "\n";
    source += "#define QUAD_SCISSOR " + std::string(scissor ? "1" : "0") + "\n";
    return source + kFragmentShader;
}
