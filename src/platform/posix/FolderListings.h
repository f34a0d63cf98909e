#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/posix/FolderWatches.h"

// Remembered folder listings for the letter-case-blind name lookup, so that a name missing as
// written (every plain-file probe before a pack lookup) costs a hash lookup instead of a fresh
// reading of the folder.
//
// Keys are system paths (absolute, UTF-8, "/"-separated, no trailing separator). Whoever
// changes a folder through the border tells what it changed (Look before, then Changed; Made
// for a new folder). Forget drops one folder, Clear everything.
//
// With CheckFolder, a folder whose every change passes through this machine's kernel (a local
// disk, a memory file system) is watched from before it is read, and its listing takes in the
// kernel's report of every entry made, removed or renamed in it (CFolderWatches), whoever made
// the change, before each lookup. A report is queued before the call that made the change
// returns, so a lookup sees every change finished before it began, however close to the
// border's own: no change hides behind another in a tick of the folder's clock, and the
// border's own saves cost no reading of the folder. The listing is reused while the path
// still leads to the watched folder (device and inode, checked at every lookup): a folder
// removed ends its watch before its inode number can come back, and one put in its place
// under another number, or a link turned to another folder, fails the check. Should the
// kernel's queue of reports overflow (thousands of changes between two lookups), every
// watched listing is dropped and read again. No gap stays.
//
// Where the kernel cannot see every change (a network, FUSE or shared virtual-machine folder)
// or gives no more watches (kMaxWatches, or the user's limit taken by other programs), and
// with CheckFolderTimes, the folder's status is checked instead: a listing is reused only
// while its folder shows the status it had when the listing was read or the border's own last
// change left: the same folder (device, inode and, where the file system keeps it, birth
// time), so that one removed and made again at its path is read again; and the same change
// and modification times, so entries that other programs add or remove are seen. Those times
// come from a clock that ticks a few milliseconds at a time, so a change in the same tick as
// another leaves them alone: a listing read within kSettleNanoseconds of the folder's last
// change is not reused, unless that change was the border's own; and a listing that the
// border's own changes left (which may hide another program's change in the same tick, or
// between the border's looks before and after, or a folder made again under the same inode
// number meanwhile) is read again once kSettleNanoseconds have passed since the first of
// them, even while the border keeps changing the folder. The gap that stays: another
// program's change in the same tick as the border's own is seen up to kSettleNanoseconds
// late (at the first lookup after that), on a file system whose times tick at least that
// finely (FAT's tick two seconds, but FAT is watched unless the watches ran out). It cannot
// matter where it arises: a folder changed from elsewhere shows those changes later than
// that anyway (a network folder keeps a folder's status for seconds before asking again).
// With KeepUntilForgotten a listing stands until Forget or Clear, without looking at the disk,
// and the border's own changes are written into it.
//
// Every operation may be called from any thread.
class CFolderListings {
public:
    // CheckFolderTimes is what CheckFolder does where the kernel cannot see every change.
    enum class Policy { CheckFolder, CheckFolderTimes, KeepUntilForgotten };
    // Reads the entry names of the open folder into names; false when it cannot be read.
    using Reader = std::function<bool(int folder, std::vector<std::string>& names)>;

    // The entries of one folder, found by name as a case-insensitive file system would. The
    // border's own changes and the kernel's reports edit it in place while lookups read it.
    class Listing {
    public:
        explicit Listing(const std::vector<std::string>& names);
        // The exact name when present, else the first in byte order that differs from it only
        // in ASCII letter case; nothing when there is none.
        std::optional<std::string> Find(const std::string& wanted) const;
        void Add(const std::string& name);
        void Remove(const std::string& name);

    private:
        mutable std::shared_mutex mutex; // guards byFolded
        // Folded name to the entries with that folding, in byte order.
        std::unordered_map<std::string, std::vector<std::string>> byFolded;
    };
    using ListingPtr = std::shared_ptr<const Listing>;

    // What a listing is checked against: the folder's status.
    struct Stamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t born = 0;     // nanoseconds since 1970; 0 where the file system keeps no birth
        int64_t changed = 0;  // nanoseconds since 1970
        int64_t modified = 0; // nanoseconds since 1970
        bool operator==(const Stamp&) const = default;
        // The same folder, whatever its times: a folder removed and made again at the same
        // path is another, even under the inode number of the one removed.
        bool SameFolder(const Stamp& other) const {
            return device == other.device && inode == other.inode && born == other.born;
        }
    };
    // One name that a change of the border made or removed, and whether it is there now.
    struct Edit {
        std::string name;
        bool present = true;
    };

    static constexpr int64_t kSettleNanoseconds = 50'000'000;
    // Past this many folders everything is dropped rather than grown without bound.
    static constexpr size_t kMaxFolders = 4096;
    // Watches are the user's, shared with every program (an older kernel allows 8,192): past
    // this many, folders are checked by their times.
    static constexpr size_t kMaxWatches = 1024;

    // `reader` reads the folders (ReadFolderNames when empty).
    explicit CFolderListings(Policy policy = Policy::CheckFolder, Reader reader = {});

    // The listing of folder, read when it is not remembered or no longer current; null when the
    // folder cannot be read.
    ListingPtr Get(const std::string& folder);
    // The number of leading components of the deepest folder among the first `limit` prefixes
    // of components (each "/" + the first n joined with "/") that has a remembered listing,
    // current or not; 0 when none has.
    size_t DeepestRemembered(const std::vector<std::string>& components, size_t limit);
    // The folder's status, taken just before the border changes it; nothing when it cannot be
    // had. (KeepUntilForgotten does not look.)
    std::optional<Stamp> Look(const std::string& folder) const;
    // The border changed `folder`, which showed `before` just before (Look), by `edits`. A
    // watched listing needs nothing: the kernel reports the change. Otherwise a listing that
    // was current then is edited and stays current when the folder is still the one looked at
    // (Stamp::SameFolder), until it is read again to confirm it (see above); otherwise the
    // listing is dropped and the folder is read at its next lookup. That reading counts as
    // settled while the folder shows what this change left, unless the folder was made again
    // meanwhile: its status is then another program's doing.
    void Changed(const std::string& folder, const std::optional<Stamp>& before,
                 const std::vector<Edit>& edits);
    // The border made `folder`. Kept until forgotten, its listing is empty; checked, it is read
    // at its first lookup (a new folder is read at little cost), since another program may
    // have put an entry in it, or made it again, before the border could look.
    void Made(const std::string& folder);
    void Forget(const std::string& folder);
    void Clear();

private:
    struct Remembered {
        std::shared_ptr<Listing> listing; // null: only the status of the border's own change
        Stamp stamp;
        int watch = -1;       // the kernel's watch that keeps the listing current; -1: none
        bool settled = false; // read well after the folder last changed, or edited since
        bool own = false;     // the stamp is what the border's own last change left
        // The time of the first of the border's own changes since the listing was last read
        // settled, which may hide another program's change in its tick; 0 when none.
        int64_t unconfirmed = 0;
    };
    // The reports on a watched folder that came while it was read.
    struct WatchedReading {
        std::vector<CFolderWatches::Report> reports;
        bool spoiled = false; // the watch ended, or reports were lost
    };
    // Reads the folder, watched where it can be, and remembers its listing unless a change,
    // Forget or Clear came since `startGeneration` (the caller's look); `now` is the clock
    // before that look, `ownStamp` the border's own last change's status.
    ListingPtr Read(const std::string& folder, uint64_t startGeneration, int64_t now,
                    const std::optional<Stamp>& ownStamp);
    // Applies the reports that came while the open folder was read; false when a name's
    // presence cannot be told.
    [[nodiscard]] static bool TakeIn(const WatchedReading& reading, Listing& listing, int folder);
    // Callers hold `mutex`.
    void Store(const std::string& folder, Remembered entry);
    void Drop(std::unordered_map<std::string, Remembered>::iterator entry);
    void Unwatch(const std::string& folder, int watch);
    void ReleaseIfUnused(int watch);
    void TakeReports();
    void DropWatched();
    // Whether a name reported as renamed away is there after all, by the open folder; nothing
    // when that cannot be told.
    [[nodiscard]] static std::optional<bool> Present(int folder, const std::string& name);

    const Policy policy;
    const Reader reader;
    std::mutex mutex; // guards everything below
    std::unordered_map<std::string, Remembered> remembered;
    // Counts changes, Forget and Clear calls, so a listing read while one ran is not stored.
    uint64_t generation = 0;
    CFolderWatches watches;
    std::unordered_map<int, std::vector<std::string>> watchedFolders;       // by watch, their keys
    std::unordered_multimap<int, std::shared_ptr<WatchedReading>> readings; // by watch
};

// Entry names of a folder, without "." and "..", appended to names. False when it cannot be read.
[[nodiscard]] bool ReadFolderNames(const std::string& folder, std::vector<std::string>& names);
[[nodiscard]] bool ReadFolderNames(int folder, std::vector<std::string>& names);
