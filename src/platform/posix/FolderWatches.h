#pragma once

#include <functional>
#include <string>

// The kernel's reports (inotify) of the entries made, removed and renamed in watched folders,
// for the remembered folder listings. A change's report is queued before the call that made
// the change returns, whichever program made it, so the reports read at any moment include
// every change finished before it: a listing that takes them all in misses nothing, however
// close in time the change came to another, where the folder's times (which tick a few
// milliseconds at a time) would show two changes as one.
//
// Only folders whose every change passes through this machine's kernel are watched
// (SeesEveryChange): a network folder, a FUSE one or a virtual machine's shared folder may be
// changed from elsewhere and report nothing. A folder watched twice (through two paths) keeps
// one watch number. Not thread-safe: the owner serialises every call.
class CFolderWatches {
public:
    struct Report {
        enum class Kind {
            Added,     // an entry made, or renamed to this name
            Removed,   // an entry removed
            MovedAway, // renamed from this name; an exchange of two entries leaves one here
            Gone,      // the watch ended: the folder removed, its file system unmounted, or Remove
            Overflow,  // the queue was full and reports were lost, of any watch
        };
        Kind kind = Kind::Added;
        int watch = -1; // -1 for Overflow
        std::string name;
    };

    CFolderWatches() = default;
    ~CFolderWatches();
    CFolderWatches(const CFolderWatches&) = delete;
    CFolderWatches& operator=(const CFolderWatches&) = delete;

    // Whether every change of the open folder passes through this machine's kernel (local
    // disks and memory file systems).
    static bool SeesEveryChange(int folder);
    // Watches the open folder; -1 when it cannot be watched: a file system that may change
    // elsewhere, or the system's limits on watches.
    [[nodiscard]] int Add(int folder);
    // Ends a watch; a Gone report follows.
    void Remove(int watch);
    // Hands every queued report to `take`, in the order of the changes; stops at an Overflow.
    void Read(const std::function<void(const Report&)>& take);
    // Ends every watch at once, with no reports; the next Add starts afresh.
    void Close();

private:
    int instance = -1; // the inotify descriptor, made at the first Add
};
