/*
 * Starts programs for the engine with posix_spawn. Launch checks the target and chooses the
 * program and argument vector by its kind. Spawn then starts it in the working folder with the
 * engine's starting signal state and either waits for its exit code or records the pid.
 * ReapFinished collects recorded pids at the start of each Launch and in the destructor. Launch
 * and Spawn return true on failure.
 */
#include "platform/posix/PosixProgramLauncher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/Log.h"
#include "platform/posix/PosixStopSignals.h"

// The environment handed on unchanged to every child.
extern char** environ;

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool ExistsFollowingLinks(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The exit status as a program reports it; a signal that ended the child gives 128 + its number,
// as shells report it.
int ExitCodeOf(int status) {
    // Example: a child killed by signal 9 gives 137; -1 when the status shows neither an exit nor
    // a signal.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

CPosixProgramLauncher::CPosixProgramLauncher(std::string workingFolder, std::string opener)
    : workingFolder(std::move(workingFolder)), opener(std::move(opener)) {}

// Only children that have already ended are reaped here; running ones are left running, not waited
// for.
CPosixProgramLauncher::~CPosixProgramLauncher() { ReapFinished(); }

void CPosixProgramLauncher::ReapFinished() {
    std::vector<pid_t> still;
    // waitpid returns 0 only for a child still running. A reaped pid, or an error such as a pid
    // that is no longer a child, drops it from the list.
    for (pid_t pid : unwaited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == 0) still.push_back(pid);
    }
    unwaited.swap(still);
}

bool CPosixProgramLauncher::Launch(Target kind, const std::string& target,
                                   const std::vector<std::string>& arguments, bool wait, int* exitCode) {
    ReapFinished();
    // A NUL byte would cut the text short in the C calls, so such a target is refused.
    if (target.empty() || target.find('\0') != std::string::npos) return true;
    switch (kind) {
    case Target::OPEN: return Spawn(opener, {opener, target}, wait, exitCode);
    case Target::PATH: {
        // The target must exist after following links. One that is not an executable regular file,
        // such as a document or folder, goes to the opener, and the arguments are dropped.
        if (!ExistsFollowingLinks(target)) return true;
        if (!IsExecutableFile(target)) return Spawn(opener, {opener, target}, wait, exitCode);
        std::vector<std::string> argv{target};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return Spawn(target, argv, wait, exitCode);
    }
    case Target::NAME: {
        // A bare name is looked up on the program path only: never a "/" in it.
        if (target.find('/') != std::string::npos) return true;
        std::vector<std::string> argv{target};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return Spawn(target, argv, wait, exitCode);
    }
    }
    // Reached only for a kind value outside the enum.
    return true;
}

bool CPosixProgramLauncher::Spawn(const std::string& program, const std::vector<std::string>& argv, bool wait,
                                  int* exitCode) {
    std::vector<char*> pointers;
    for (const auto& argument : argv) {
        // The same NUL rule for every argument, checked before the spawn objects exist, so an
        // early return needs no cleanup.
        if (argument.find('\0') != std::string::npos) return true;
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // Each init that succeeded is destroyed on every path that follows.
    if (posix_spawn_file_actions_init(&actions) != 0) return true;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return true;
    }
    // An empty working folder leaves the child in the engine's current folder.
    if (!workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // The child starts as the engine was started: with no signal blocked, and ignoring only
    // what the engine found ignored (nohup's SIGHUP), not what the engine or a library of the
    // game came to ignore since.
    StartAsTheEngineStarted(attributes);

    pid_t pid = 0;
    // A name without "/" is searched on the program path (posix_spawnp); one with "/" is used as
    // given.
    const bool searchPath = program.find('/') == std::string::npos;
    const int error =
        searchPath ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ)
                   : posix_spawn(&pid, program.c_str(), &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The spawn calls return the error number itself rather than setting errno.
    if (error != 0) {
        LogMessage(LOG_WARNING, program + " を起動できません: " + std::strerror(error));
        return true;
    }

    if (!wait) {
        // Not waited for: the pid is kept so that ReapFinished collects it later.
        unwaited.push_back(pid);
        return false;
    }
    int status = 0;
    pid_t done;
    // Interrupted waits are retried. exitCode is set only when this very pid was reaped; otherwise
    // it keeps the caller's value.
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done == pid && exitCode != nullptr) *exitCode = ExitCodeOf(status);
    return false;
}
