/*
 * Compiles a vertex and a fragment shader, links them with fixed attribute locations for the
 * renderer's quad vertex layout, and records each active uniform's location, GL type and element
 * count in a map keyed by its bare name. The setters look a name up in that map and do nothing (or
 * return true) when the program lacks it or its type does not fit. As a result, callers can pass
 * any effect's parameters without checking. Build needs the context current, and the destructor
 * deletes the program unless Forget has set its name to 0.
 */
#include "render/gl/GlProgram.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <vector>

namespace {

// The reported log length may count the terminating null, so the text is cut at the first null: a
// buffer of 12 holding 11 characters and a null leaves 11.
std::string TrimmedLog(std::string text) {
    const size_t end = text.find('\0');
    if (end != std::string::npos) text.resize(end);
    return text;
}

std::string ShaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // A length of 0 or 1 means there is no log, or only its terminator.
    if (length <= 1) return "";
    std::string text(size_t(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text.data());
    return TrimmedLog(std::move(text));
}

std::string ProgramLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return "";
    std::string text(size_t(length), '\0');
    glGetProgramInfoLog(program, length, nullptr, text.data());
    return TrimmedLog(std::move(text));
}

// The compiled shader, or 0 with the compiler's message added to `log`.
GLuint Compile(GLenum kind, const std::string& source, std::string& log) {
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    const GLint length = GLint(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    log += ShaderLog(shader);
    glDeleteShader(shader);
    return 0;
}

// The number of floats one element of a uniform type holds; 0 for types set otherwise.
int FloatsOf(GLenum type) {
    switch (type) {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    case GL_FLOAT_MAT2: return 4;
    case GL_FLOAT_MAT3: return 9;
    case GL_FLOAT_MAT4: return 16;
    default: return 0;
    }
}

bool IsSamplerType(GLenum type) { return type == GL_SAMPLER_2D || type == GL_SAMPLER_2D_RECT; }

} // namespace

std::unique_ptr<CGlProgram> CGlProgram::Build(const std::string& vertexSource,
                                              const std::string& fragmentSource, std::string& log) {
    log.clear();
    const GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource, log);
    // Both shaders are compiled even when the vertex shader fails, so `log` gathers the messages
    // of both compilers.
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        return nullptr;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // The quad's vertex layout: position, place in the target's back copy, place in the picture,
    // then the quad's own window, scissor and alpha.
    glBindAttribLocation(program, 0, "position");
    glBindAttribLocation(program, 1, "backCoord");
    glBindAttribLocation(program, 2, "foreCoord");
    glBindAttribLocation(program, 3, "vertexWindow");
    glBindAttribLocation(program, 4, "vertexScissor");
    glBindAttribLocation(program, 5, "vertexAlpha");
    // Attribute locations only take effect at link time, so they are bound first, to the indices
    // the renderer's vertex array feeds.
    glLinkProgram(program);
    // Once the program is linked it keeps its code, so the shaders can be detached and deleted
    // whether or not the link succeeded.
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        log += ProgramLog(program);
        glDeleteProgram(program);
        return nullptr;
    }
    std::unique_ptr<CGlProgram> result(new CGlProgram(program));
    GLint count = 0, longest = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // At least one byte, so that data() is usable when there are no uniforms or the longest name
    // length is 0.
    std::vector<char> buffer(size_t(std::max(longest, 1)));
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        // The returned `length` excludes the terminating null, so the string takes exactly the
        // name.
        glGetActiveUniform(program, GLuint(i), GLsizei(buffer.size()), &length, &size, &type, buffer.data());
        std::string uniformName(buffer.data(), size_t(length));
        // An array is known by its bare name.
        if (uniformName.size() > 3 && uniformName.compare(uniformName.size() - 3, 3, "[0]") == 0)
            uniformName.resize(uniformName.size() - 3);
        // The location is asked for by the stored name, and uniforms without one (a negative
        // location) are left out of the map.
        const GLint location = glGetUniformLocation(program, uniformName.c_str());
        // `size` is the array's element count, 1 for a plain uniform; SetFloats uses it as the
        // cap.
        if (location >= 0) result->uniforms[uniformName] = {location, type, size};
    }
    return result;
}

CGlProgram::CGlProgram(uint32_t name) : name(name) {}

CGlProgram::~CGlProgram() {
    if (name != 0) glDeleteProgram(name);
}

const CGlProgram::Uniform* CGlProgram::Find(const std::string& uniform) const {
    const auto it = uniforms.find(uniform);
    return it == uniforms.end() ? nullptr : &it->second;
}

int CGlProgram::Location(const std::string& uniform) const {
    const Uniform* u = Find(uniform);
    return u != nullptr ? u->location : -1;
}

bool CGlProgram::IsSampler(const std::string& uniform) const {
    const Uniform* u = Find(uniform);
    return u != nullptr && IsSamplerType(u->type);
}

bool CGlProgram::SetSampler(const std::string& uniform, int unit) const {
    const Uniform* u = Find(uniform);
    // True means not set, which follows the header's rule that a missing sampler is reported
    // rather than set.
    if (u == nullptr || !IsSamplerType(u->type)) return true;
    glUniform1i(u->location, unit);
    return false;
}

void CGlProgram::SetFloats(const std::string& uniform, const float* values, int count) const {
    const Uniform* u = Find(uniform);
    if (u == nullptr || count <= 0) return;
    const int per = FloatsOf(u->type);
    if (per == 0) return;
    // Whole elements only, and no more than the uniform holds.
    const GLsizei elements = GLsizei(std::min(count / per, u->size));
    if (elements <= 0) return;
    switch (u->type) {
    case GL_FLOAT: glUniform1fv(u->location, elements, values); break;
    case GL_FLOAT_VEC2: glUniform2fv(u->location, elements, values); break;
    case GL_FLOAT_VEC3: glUniform3fv(u->location, elements, values); break;
    case GL_FLOAT_VEC4: glUniform4fv(u->location, elements, values); break;
    case GL_FLOAT_MAT2: glUniformMatrix2fv(u->location, elements, GL_FALSE, values); break;
    case GL_FLOAT_MAT3: glUniformMatrix3fv(u->location, elements, GL_FALSE, values); break;
    case GL_FLOAT_MAT4: glUniformMatrix4fv(u->location, elements, GL_FALSE, values); break;
    default: break;
    }
}
