/*
 * Tests the GPU renderer's named shaders on the GpuTest fixture. Each test compiles GLSL fragment
 * sources under names, points layers at a name with SetShader, draws one frame with DrawFrame and
 * reads pixels back with PixelAt. The tests check four things: a failed compile returns text and
 * keeps the earlier shader of that name, a recompile replaces it, and an unknown name falls back
 * to the built-in effect. They also check that effect parameters, layer opacity, extra textures
 * and constant arrays reach the shader's uniforms.
 */
#include <gtest/gtest.h>

#include <string>

#include "GpuTestKit.h"

using GpuShaderTest = GpuTest;

namespace {

// Pastes rgba in as the four vec4 components, so for example "1.0, 0.0, 0.0, 1.0" gives a shader
// that draws opaque red whatever the layer's picture holds.
std::string Solid(const char* rgba) {
    return std::string("out vec4 colour;\nvoid main() { colour = vec4(") + rgba + "); }\n";
}

} // namespace

// The layer's own picture is 0xFF0000FF, blue in the low byte, so red at (1,1) shows the shader
// ran; masking with 0xFFFFFF drops the alpha byte from the comparison.
TEST_F(GpuShaderTest, ACompiledShaderDrawsTheLayersThatNameIt) {
    EXPECT_EQ(renderer->CompileShader("tint", Solid("1.0, 0.0, 0.0, 1.0")), "");
    auto layer = Layer(::Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF0000FFu));
    layer->SetShader("tint");
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 1, 1) & 0xFFFFFF, 0xFF0000u);

    // A failing compile reports the compiler's text and keeps the shader of that name.
    const std::string error = renderer->CompileShader("tint", "void main() { undefined_call(); }");
    // An empty string means success, so any compile failure must come back non-empty.
    EXPECT_NE(error, "");
    // The renderer's generic fallback message would mean the compiler's own log was lost.
    EXPECT_NE(error, "Shader compile failed. But, no error message.");
    // Still red: the failed compile left the earlier "tint" shader in use.
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 1, 1) & 0xFFFFFF, 0xFF0000u);
    // A second compile of the name replaces it.
    EXPECT_EQ(renderer->CompileShader("tint", Solid("0.0, 1.0, 0.0, 1.0")), "");
    // Green shows the second successful compile under the same name replaced the first.
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 1, 1) & 0xFFFFFF, 0x00FF00u);
    // A name never compiled draws with the built-in effect.
    layer->SetShader("unknown");
    // Blue is the layer's own picture, drawn by the built-in effect.
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 1, 1) & 0xFFFFFF, 0x0000FFu);
}

// The source is in another shading language's effect syntax, so GLSL must reject it and leave
// nothing registered under its name.
TEST_F(GpuShaderTest, SourceThatIsNotGlslIsACompileError) {
    const char* effect = "texture textureFore;\nfloat4 ps(float2 uv : TEXCOORD1) : COLOR0 { return 1; }\n"
                         "technique technique0 { pass p0 { PixelShader = compile ps_2_0 ps(); } }\n";
    EXPECT_NE(renderer->CompileShader("effect", effect), "");
    EXPECT_FALSE(renderer->HasShader("effect"));
}

TEST_F(GpuShaderTest, ShadersReceiveTheEffectsParametersAndTheLayersConstantsAndTextures) {
    // Red from the step, green from the vague value, blue from the colour multiplier; the
    // layer's picture through textureFore, its opacity through alpha.
    ASSERT_EQ(renderer->CompileShader("parameters", R"(
uniform float maskTransitionStep;
uniform float maskTransitionVague;
uniform vec3 colorMultiply;
out vec4 colour;
void main() { colour = vec4(maskTransitionStep, maskTransitionVague, colorMultiply.b, 1.0); }
)"),
              "");
    // Unlike the other two sources this one carries its own #version line; all three must compile.
    ASSERT_EQ(renderer->CompileShader("picture", R"(#version 330 core
uniform sampler2D textureFore;
uniform float alpha;
in vec2 texCoordFore;
out vec4 colour;
void main() { colour = vec4(texture(textureFore, texCoordFore).rgb, alpha); }
)"),
              "");
    ASSERT_EQ(renderer->CompileShader("extras", R"(
uniform sampler2D extra;
uniform vec2 scale[2];
in vec2 texCoordFore;
out vec4 colour;
void main() { colour = vec4(texture(extra, texCoordFore).rgb * vec3(scale[0], scale[1].x), 1.0); }
)"),
              "");
    // A black picture, so only the shader's output can colour these pixels.
    auto parameters = Layer(::Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF000000u));
    parameters->SetShader("parameters");
    parameters->SetMaskTransition(51, 102);
    parameters->SetColorMultiply(0x0000FF);
    auto picture = Layer(::Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF00C800u));
    picture->SetShader("picture");
    // The pictures are 2 pixels wide, so layers at x 0, 4 and 8 leave separate columns to sample.
    picture->SetLeft(4.0f);
    picture->SetAlpha(0.5f);
    auto extras = Layer(::Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF000000u));
    extras->SetShader("extras");
    extras->SetLeft(8.0f);
    // The extra texture is grey, 128 in each channel.
    extras->SetShaderTextures({{"extra", ::Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF808080u)}});
    extras->SetShaderConstants({{"scale", {2.0f, 1.0f, 0.5f, 9.0f}}});

    SurfacePtr shot = DrawFrame(*renderer, {parameters.get(), picture.get(), extras.get()});
    const uint32_t p = PixelAt(*shot, 0, 0);
    // The red byte carries one mask-transition value and the green byte the other, as scaled to
    // 0..255: 102 and 51.
    EXPECT_NEAR(int(p >> 16 & 0xFF), 102, 1);
    EXPECT_NEAR(int(p >> 8 & 0xFF), 51, 1);
    // colorMultiply 0x0000FF has blue 255, which reaches the shader as 1.0.
    EXPECT_EQ(p & 0xFF, 0xFFu);
    EXPECT_NEAR(int(PixelAt(*shot, 4, 0) >> 8 & 0xFF), 100, 1); // 200 at half opacity over black
    const uint32_t e = PixelAt(*shot, 8, 0);
    EXPECT_EQ(e >> 16 & 0xFF, 0xFFu); // 128 x 2, saturated
    // 128 times 1.
    EXPECT_NEAR(int(e >> 8 & 0xFF), 128, 1);
    // 128 times 0.5.
    EXPECT_NEAR(int(e & 0xFF), 64, 1);
}
