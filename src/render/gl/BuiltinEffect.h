#pragma once

// The built-in effect that draws every image layer: one GLSL fragment shader source whose
// passes are its compile-time choices, and the vertex shader that every quad (built-in or a
// script's shader) is drawn with.
//
// A pass is the blend b (0, 2, 3: the result reaches an opaque target through fixed-function
// blending; 4-7: the shader blends with the target's back copy for normal, add, screen and
// multiply), the mask m (0 none, 1 alpha mask, 2 rule transition), negative n, grayscale g and
// colour multiplier c, numbered k = 24 i + 8 m + 4 n + 2 g + c with i the place of b in
// (0, 2, 3, 4, 5, 6, 7): 168 passes. A sixth choice, the colour key, makes pixels of the key
// colour transparent while sampling, so the picture itself (which other layers may share) is
// never changed. A seventh, the window, keeps samples inside a part of the picture (a clip)
// and makes places outside it transparent; without it the whole picture is sampled, which a
// software driver does in a good deal less time.
//
// Parameters (uniforms) of the fragment shaders: textureFore, textureBack, textureMask,
// alpha, colorMultiply (vec3), maskTransitionVague, maskTransitionStep (0..1); the built-in one
// also colorKey (vec3) and, with the window, foreTexel (vec2: one texel). Inputs: texCoordBack,
// texCoordFore. What differs from quad to quad among quads drawn together comes to the built-in
// one as flat inputs instead, the same at a quad's four corners: quadAlpha (its alpha),
// quadWindow (vec4: the picture's part in texture coordinates, left, top, right, bottom) and
// quadScissor (vec4: the target pixels it may draw, left, top, right, bottom, with row 0 the
// target's top row). An eighth choice, the quad scissor, discards the pixels outside it: for
// quads drawn together of which one reaches past its own scissor, where the draw's scissor
// around them all would not stop it.
// Vertex attributes: position (target pixels), backCoord, foreCoord, vertexWindow,
// vertexScissor, vertexAlpha; uniforms targetSize and targetFlip (1 for a framebuffer object,
// -1 for the window's own framebuffer).

#include <string>

constexpr int kBuiltinPassCount = 168;

enum ShaderBlend : int {
    SHADER_BLEND_STRAIGHT = 0, // normal, add and colour key onto an opaque target
    SHADER_BLEND_SCREEN = 2,
    SHADER_BLEND_MULTIPLY = 3,
    SHADER_BLEND_NORMAL_ALPHA = 4, // onto a target with alpha
    SHADER_BLEND_ADD_ALPHA = 5,
    SHADER_BLEND_SCREEN_ALPHA = 6,
    SHADER_BLEND_MULTIPLY_ALPHA = 7,
};

enum MaskKind : int {
    MASK_NONE = 0,
    MASK_ALPHA = 1,
    MASK_TRANSITION = 2,
};

struct BuiltinPass {
    int blend = SHADER_BLEND_STRAIGHT;
    int mask = MASK_NONE;
    bool negative = false;
    bool grayscale = false;
    bool multiply = false;
};

// The pass number k of the choices; -1 for a blend outside the list or a mask outside 0-2.
int BuiltinPassIndex(const BuiltinPass& pass);
// The choices of pass k (0..167).
BuiltinPass BuiltinPassOf(int index);
// Whether the pass blends with the target's back copy itself (fixed-function blending off).
inline bool BlendsInShader(int blend) { return blend >= SHADER_BLEND_NORMAL_ALPHA; }
// The pass's name, as "blend_0_mask_0_nega_0_gray_0_multiply_0".
std::string BuiltinPassName(int index);

const std::string& QuadVertexShader();
// The fragment shader of pass k, with or without the colour key, the window and the quad scissor.
std::string BuiltinFragmentShader(int index, bool colorKey, bool window, bool scissor = false);
