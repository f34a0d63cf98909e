// os.execute and io.popen start their programs as the engine was started (the program-start
// hooks run around them), and are otherwise the library's own: the same results, and errors
// that name the function and the script's line.
#include <gtest/gtest.h>

#include <string>

#include "LuaHostFixture.h"
#include "core/StartingProgram.h"

namespace {

// Counters that the fixture's hooks raise, kept at file scope so the capture-less lambdas can
// reach them.
int begun = 0;
int ended = 0;

class ProgramStartTest : public LuaHostFixture {
protected:
    // Both counters start at zero before the hooks go in, so every test counts from nothing.
    ProgramStartTest() {
        begun = ended = 0;
        SetProgramStartHooks([] { ++begun; }, [] { ++ended; });
    }
    // Clearing the hooks means no later test sees these counters move.
    ~ProgramStartTest() override { SetProgramStartHooks(nullptr, nullptr); }
};

TEST_F(ProgramStartTest, ErrorsNameTheFunctionAndTheLine) {
    struct Case {
        const char* call;
        const char* message;
    } cases[] = {
        {"os.execute({})", "bad argument #1 to 'execute' (string expected, got table)"},
        {"io.popen()", "bad argument #1 to 'popen' (string expected, got no value)"},
        {"io.popen('true', {})", "bad argument #2 to 'popen' (string expected, got table)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        begun = ended = 0;
        ASSERT_EQ(Run(std::string("local ok, e = pcall(function()\n") + c.call + "\nend)\nmessage = e"), "");
        // Lua names a string chunk by its first line with "..." after it.
        const std::string chunk = "[string \"local ok, e = pcall(function()...\"]:2: ";
        EXPECT_EQ(Global("message"), chunk + c.message);
        EXPECT_EQ(begun, ended) << "the thread's signals are put back";
    }
}

TEST_F(ProgramStartTest, ProgramsRunAsTheLibraryRunsThem) {
    ASSERT_EQ(Run("status = os.execute('exit 3')\n"
                  "local f = io.popen('echo hello') text = f:read('*a') closed = tostring(f:close())\n"
                  "local w = io.popen('cat >/dev/null', 'w') w:write('x') w:close()\n"
                  "shell = os.execute()"),
              "");
    // os.execute gives the raw wait status, with exit code 3 in the high byte: 3 << 8 = 768.
    EXPECT_EQ(Global("status"), std::to_string(3 << 8));
    EXPECT_EQ(Global("text"), "hello\n");
    EXPECT_EQ(Global("closed"), "true");
    EXPECT_EQ(Global("shell"), "1");
    // Four starts: both os.execute calls, including the bare shell check, and both io.popen calls.
    EXPECT_EQ(begun, 4);
    EXPECT_EQ(ended, 4);
}

} // namespace
