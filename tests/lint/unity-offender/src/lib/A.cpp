namespace {

// Planted: B.cpp has a Helper too, of other parameters: one unity build would make them
// overloads, and a call could go to the wrong one.
int Helper(int value) { return value + 1; }
constexpr int kLimit = 3;
using Names = std::vector<std::string>;
using Count = int;
namespace fs = std::filesystem;
struct Isa {};

TEST_F(Macros, AreNotNamesOfTheFile) {}

} // namespace

int UsesThem() { return Helper(kLimit); }
