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

// Remembered folder listings for the letter-case-blind name lookup, so that a name missing as
// written (every plain-file probe before a pack lookup) costs a hash lookup instead of a fresh
// reading of the folder.
//
// Keys are system paths (absolute, UTF-8, "/"-separated, no trailing separator). Whoever
// changes a folder through the border tells what it changed (Look before, then Changed; Made
// for a new folder), so that its own changes never cost a reading of the folder: a save beside
// a hundred thousand files, followed by a look for a name that is not there, would otherwise
// read them all. Forget drops one folder, Clear everything.
//
// With CheckFolder, a listing is reused only while its folder shows the status it had when the
// listing was read or the border's own last change left: the same folder (device, inode and,
// where the file system keeps it, birth time: ext4 gives a folder made again the inode number
// of the one just removed), so that one removed and made again at its path is read again
// whatever its other times; and the same change and modification times, so entries that other
// programs add or remove are seen.
// A folder's times come from a clock that ticks a few milliseconds at a time, so a change in
// the same tick as the reading would leave them alone: a listing read within
// kSettleNanoseconds of the folder's last change is not reused, unless that change was the
// border's own. Gaps stay, as for the border's record of temporary files: a change another
// program makes in the same tick as the border's own last change, or while the border changes
// the folder (between its looks before and after, microseconds), is seen at the folder's next
// change by another hand, or after Clear. A folder removed and made again while the border
// changed it is not among them (the look after finds another folder); one made again between
// the border's making it and its look (Made) is, and so is one made again under the same inode
// number in the same clock tick as the one removed was made, or on a file system that keeps
// no birth times. File systems with coarser times (FAT keeps two seconds) can hide a change
// the same way.
// With KeepUntilForgotten a listing stands until Forget or Clear, without looking at the disk,
// and the border's own changes are written into it.
//
// Every operation may be called from any thread.
class CFolderListings {
public:
    enum class Policy { CheckFolder, KeepUntilForgotten };
    // Reads the entry names of a folder into names; false when it cannot be read.
    using Reader = std::function<bool(const std::string& folder, std::vector<std::string>& names)>;

    // The entries of one folder, found by name as a case-insensitive file system would. The
    // border's own changes edit it in place while lookups read it.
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
    // The border changed `folder`, which showed `before` just before (Look), by `edits` and
    // nothing else. A listing that was current then is edited and stays current when the
    // folder is still the one looked at (Stamp::SameFolder); otherwise the listing is dropped
    // and the folder is read at its next lookup. That reading counts as settled while the
    // folder shows what this change left, unless the folder was made again meanwhile: its
    // status is then another program's doing.
    void Changed(const std::string& folder, const std::optional<Stamp>& before,
                 const std::vector<Edit>& edits);
    // The border made `folder`: it is empty.
    void Made(const std::string& folder);
    void Forget(const std::string& folder);
    void Clear();

private:
    struct Remembered {
        std::shared_ptr<Listing> listing; // null: only the status of the border's own change
        Stamp stamp;
        bool settled = false; // read well after the folder last changed, or edited since
        bool own = false;     // the stamp is what the border's own last change left
    };
    // Callers hold `mutex`.
    void Store(const std::string& folder, Remembered entry);

    const Policy policy;
    const Reader reader;
    std::mutex mutex; // guards remembered and generation
    std::unordered_map<std::string, Remembered> remembered;
    // Counts changes, Forget and Clear calls, so a listing read while one ran is not stored.
    uint64_t generation = 0;
};

// Entry names of a folder, without "." and "..", appended to names. False when it cannot be read.
[[nodiscard]] bool ReadFolderNames(const std::string& folder, std::vector<std::string>& names);
