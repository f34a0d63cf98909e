/*
 * Keeps one running instance per name by holding an exclusive flock on a per-name file in the
 * user's runtime folder, or else in /tmp. Acquire turns the name into a file path, opens and
 * checks the file, and tries the lock without waiting. Descriptors whose lock was taken stay in
 * `descriptors` until destruction, so each lock lasts as long as the object. Acquire returns true
 * only when the lock is already held elsewhere; every other outcome, success or failure, returns
 * false.
 */
#include "platform/posix/PosixInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Log.h"

namespace {

// A null, relative, missing or non-folder path, or one owned by another user, makes the
// constructor fall back to /tmp.
bool IsOwnFolder(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] == '/' && stat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == getuid();
}

// 64-bit FNV-1a over the raw name bytes. It tells apart long names whose encoded forms share their
// first 160 characters.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

} // namespace

CPosixInstanceLock::CPosixInstanceLock() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (IsOwnFolder(runtime)) {
        folder = runtime;
        prefix = "orvante-";
    } else {
        // /tmp is shared: the user's id keeps one user's lock from blocking another's game.
        folder = "/tmp";
        prefix = "orvante-" + std::to_string(getuid()) + "-";
    }
}

CPosixInstanceLock::CPosixInstanceLock(std::string folder, std::string prefix)
    : folder(std::move(folder)), prefix(std::move(prefix)) {}

CPosixInstanceLock::~CPosixInstanceLock() {
    for (int fd : descriptors)
        close(fd);
}

std::string CPosixInstanceLock::LockFilePath(const std::string& name) const {
    constexpr size_t kMaxEncoded = 160; // well below the 255 bytes a file name may have
    std::string encoded;
    // Any byte outside [A-Za-z0-9_.-] becomes "%" and two hex digits, so "a b" gives "a%20b". No
    // "/" can reach the file name.
    for (unsigned char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == '.';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    // A longer form is cut to 160 characters, then "~" and 16 hex digits are added, giving 177
    // before the prefix and ".lock".
    if (encoded.size() > kMaxEncoded) {
        char hash[24];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
        encoded = encoded.substr(0, kMaxEncoded) + hash;
    }
    return folder + "/" + prefix + encoded + ".lock";
}

bool CPosixInstanceLock::Acquire(const std::string& name) {
    const std::string path = LockFilePath(name);
    // No link is followed, and a file that another user made is not trusted: it could be held
    // for ever to keep the game from starting.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogMessage(LOG_WARNING, "多重起動を防ぐロック " + path + " を開けません。ゲームはこのまま起動します");
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        LogMessage(LOG_WARNING, "多重起動を防ぐロック " + path +
                                    " はこのユーザーのものではありません。ゲームはこのまま起動します");
        close(fd);
        return false;
    }
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Only EWOULDBLOCK means another holder. Any other lock error closes the file and lets the
        // game start.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held;
    }
    // The descriptor must stay open: closing it would release the lock.
    descriptors.push_back(fd);
    return false;
}
