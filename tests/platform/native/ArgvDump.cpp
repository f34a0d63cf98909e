// A child program for the launcher tests: writes its arguments (after its own name), each
// ended by a zero byte, and its working folder to the file named by ORVANTE_ARGV_DUMP, then
// exits with the status in ORVANTE_EXIT_CODE.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
    if (const char* dump = std::getenv("ORVANTE_ARGV_DUMP")) {
        if (std::FILE* out = std::fopen(dump, "wb")) {
            for (int i = 1; i < argc; ++i) {
                std::fputs(argv[i], out);
                std::fputc('\0', out);
            }
            std::fprintf(out, "cwd=%s", std::filesystem::current_path().c_str());
            std::fclose(out);
        }
    }
    const char* code = std::getenv("ORVANTE_EXIT_CODE");
    return code ? std::atoi(code) : 0;
}
