/*
 * Defines a file-local Helper, aliases and a test, then a static kLimit.
 */
namespace {

int Helper(const char* text) { return text[0]; }
using Names = std::vector<std::string>;
using Count = long;
namespace fs = std::filesystem;

TEST_F(Macros, AreNotNamesOfTheFile) {}

} // namespace

static int kLimit = 4;
