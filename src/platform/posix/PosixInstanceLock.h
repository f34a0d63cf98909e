#pragma once

#include <string>
#include <vector>

#include "shell/SystemServices.h"

// The single-instance rule on Linux: an exclusive flock on a file named after the lock, in the
// user's runtime folder ($XDG_RUNTIME_DIR) or, without one, in /tmp with the user's id in the
// name. The lock ends with the process (or this object), however it ends.
class CPosixInstanceLock : public IInstanceLock {
public:
    CPosixInstanceLock();
    // Lock files go to `folder`; `prefix` starts their names.
    CPosixInstanceLock(std::string folder, std::string prefix);
    ~CPosixInstanceLock() override;
    CPosixInstanceLock(const CPosixInstanceLock&) = delete;
    CPosixInstanceLock& operator=(const CPosixInstanceLock&) = delete;

    [[nodiscard]] bool Acquire(const std::string& name) override;

    // The file of a lock name inside the folder. The name is outside input: every byte but
    // ASCII letters, digits, "_", "-" and "." is written as "%XX", so no name can leave the
    // folder or collide with another; a long name is cut and ends with a hash of the whole.
    std::string LockFilePath(const std::string& name) const;

private:
    std::string folder;
    std::string prefix;
    std::vector<int> descriptors;
};
