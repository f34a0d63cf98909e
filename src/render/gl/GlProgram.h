#pragma once

// A linked OpenGL program of the quad vertex shader and one fragment shader, with its uniforms
// looked up by name. Setting a uniform that the program does not have does nothing, as an
// effect ignores parameters it does not declare. Main thread only, with the context current.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class CGlProgram {
public:
    // Compiles and links; null with the compilers' and linker's messages in `log` on failure.
    static std::unique_ptr<CGlProgram> Build(const std::string& vertexSource,
                                             const std::string& fragmentSource, std::string& log);
    ~CGlProgram();
    CGlProgram(const CGlProgram&) = delete;
    CGlProgram& operator=(const CGlProgram&) = delete;

    uint32_t GetName() const { return name; }
    // Forgets the program without deleting it: its context is gone.
    void Forget() { name = 0; }
    // -1 for a name the program does not use.
    int Location(const std::string& uniform) const;
    // Sets `count` floats into a float, vector or matrix uniform (or an array of them): whole
    // elements, as many as it holds. Needs the program in use.
    void SetFloats(const std::string& uniform, const float* values, int count) const;
    // The texture unit of a sampler uniform. True when the program has no such sampler. Needs
    // the program in use.
    [[nodiscard]] bool SetSampler(const std::string& uniform, int unit) const;
    bool IsSampler(const std::string& uniform) const;

private:
    struct Uniform {
        int location;
        uint32_t type;
        int size;
    };
    explicit CGlProgram(uint32_t name);
    const Uniform* Find(const std::string& uniform) const;

    uint32_t name;
    std::unordered_map<std::string, Uniform> uniforms;
};
