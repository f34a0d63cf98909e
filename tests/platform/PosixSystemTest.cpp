// The program's own system(), which Lua's os.execute and the game's libraries call in place of the
// C library's: the same results, a shell started with nothing blocked, and SIGQUIT kept from the
// process while the shell runs without the process ever ignoring it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace {

using SystemFunction = int (*)(const char*);

SystemFunction TheCLibrarys() { return reinterpret_cast<SystemFunction>(dlsym(RTLD_NEXT, "system")); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PosixSystemTest, ResultsAreTheCLibrarys) {
    const SystemFunction theirs = TheCLibrarys();
    ASSERT_NE(theirs, nullptr);
    ASSERT_NE(theirs, &system) << "this program's system() is the C library's";
    const char* commands[] = {"exit 0",
                              "exit 3",
                              "exit 255",
                              "kill -TERM $$",
                              "kill -KILL $$",
                              "no-such-program-here 2>/dev/null",
                              "echo out >/dev/null"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        errno = EDOM;
        const int ours = system(command);
        const int ourErrno = errno;
        errno = EDOM;
        EXPECT_EQ(ours, theirs(command));
        EXPECT_EQ(ourErrno, errno) << "errno after the call";
    }
    EXPECT_EQ(system(nullptr), theirs(nullptr)) << "whether there is a shell";
}

TEST(PosixSystemTest, TheShellStartsWithNothingBlockedAndSigquitKeptFromTheProcess) {
    TempDir dir;
    const std::string status = dir / "status.txt";
    const std::string during = dir / "during.txt";
    sigset_t blocked, before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    // The command is the shell's own process (exec), as a shell clears the mask of the children
    // it forks.
    const std::string probe = "exec grep -E '^Sig(Blk|Ign):' /proc/self/status >'" + status + "'";
    EXPECT_EQ(system(probe.c_str()), 0);
    // While the shell runs, the process catches SIGQUIT (a program another thread starts then
    // gets its default back) and takes no harm from one sent to it. The shell waits a second
    // after sending it, so that the process takes it while the shell is still waited for, as a
    // loaded machine may let the process take it only after a shell has ended that never had it.
    const std::string quit =
        "grep -E '^Sig(Blk|Ign|Cgt):' /proc/$PPID/status >'" + during + "'; kill -QUIT $PPID; sleep 1";
    EXPECT_EQ(system(quit.c_str()), 0);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    EXPECT_NE(ReadFile(status).find("SigBlk:\t0000000000000000"), std::string::npos) << ReadFile(status);
    const std::string parent = ReadFile(during);
    const size_t ignored = parent.find("SigIgn:\t");
    const size_t caught = parent.find("SigCgt:\t");
    ASSERT_NE(ignored, std::string::npos) << parent;
    ASSERT_NE(caught, std::string::npos) << parent;
    const unsigned long long ignoredMask = std::stoull(parent.substr(ignored + 8, 16), nullptr, 16);
    const unsigned long long caughtMask = std::stoull(parent.substr(caught + 8, 16), nullptr, 16);
    EXPECT_EQ(ignoredMask & (1ULL << (SIGQUIT - 1)), 0u) << "the process ignores SIGQUIT";
    EXPECT_NE(caughtMask & (1ULL << (SIGQUIT - 1)), 0u) << "the process does not catch SIGQUIT";
}

// A Ctrl+C that ended the program may be taken by a thread of the process a moment after the
// shell's end: a SIGQUIT then is still the program's, one a second or more later ends the
// process by its default, and so does one after a shell that ended otherwise. Each in a child of
// the test's own, which may die of it.
TEST(PosixSystemTest, SigquitIsDroppedForASecondAfterAShellThatEndedOfIt) {
    struct Case {
        const char* name;
        const char* command;
        int afterMs;
        bool ends;
    } cases[] = {{"at once", "kill -QUIT $$", 0, false},
                 {"1.5 s later", "kill -QUIT $$", 1500, true},
                 {"at once after a shell that ended otherwise", "exit 0", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            (void)!system(c.command);
            const timespec pause{c.afterMs / 1000, (c.afterMs % 1000) * 1000000L};
            nanosleep(&pause, nullptr);
            raise(SIGQUIT);
            _exit(7);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.ends) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT) << "status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
        }
    }
}

} // namespace
