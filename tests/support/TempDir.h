#pragma once

#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it when
// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path; }
    // path / relative, as text.
    std::string operator/(const std::string& relative) const { return (path / relative).string(); }
    // Writes bytes to path / relative, creating folders on the way.
    void WriteFile(const std::string& relative, const std::string& bytes) const;
    std::string ReadFile(const std::string& relative) const;

private:
    std::filesystem::path path;
};

// The folder of the test media (images, sounds, videos): tests/data.
std::string TestDataPath(const std::string& relative);
