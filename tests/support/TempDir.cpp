/*
 * Creates a uniquely named scratch folder under the system temporary folder, removes it with its
 * contents on destruction, and writes and reads files given relative to it.
 */
#include "support/TempDir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock stamp is taken once, so a taken name only moves the shared counter on;
    // create_directory returns false without an error when the folder already exists.
    for (;;) {
        std::ostringstream name;
        name << "orvante-test-" << stamp << "-" << counter++;
        path = fs::temp_directory_path() / name.str();
        std::error_code error;
        if (fs::create_directory(path, error)) break;
        // Any real failure ends the loop rather than retrying forever.
        if (error) throw std::runtime_error("cannot create a temporary folder: " + error.message());
    }
}

TempDir::~TempDir() {
    // Errors are swallowed so the destructor never throws.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void TempDir::WriteFile(const std::string& relative, const std::string& bytes) const {
    const fs::path file = path / relative;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string TempDir::ReadFile(const std::string& relative) const {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path / relative, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string TestDataPath(const std::string& relative) {
    return (fs::path(ORVANTE_TESTDATA_DIR) / relative).string();
}
