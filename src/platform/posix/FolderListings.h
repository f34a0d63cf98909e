#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Remembered folder listings for the letter-case-blind name lookup, so that a name missing as
// written (every plain-file probe before a pack lookup) costs a hash lookup instead of a fresh
// reading of the folder.
//
// Keys are system paths (absolute, UTF-8, "/"-separated, no trailing separator). Whoever
// changes a folder through the border calls Forget on it; Clear drops everything.
//
// With CheckFolder, a listing is reused only while its folder shows the status it had when the
// listing was read (device, inode, change and modification times), so entries that other
// programs add or remove are seen. A folder's times come from a clock that ticks a few
// milliseconds at a time, so a change in the same tick as the reading would leave them alone:
// a listing read within kSettleNanoseconds of the folder's last change is not reused. File
// systems with coarser times (FAT keeps two seconds) can still hide such a change until Clear.
// With KeepUntilForgotten a listing stands until Forget or Clear, without looking at the disk.
//
// Every operation may be called from any thread.
class CFolderListings {
public:
    enum class Policy { CheckFolder, KeepUntilForgotten };

    // The entries of one folder, found by name as a case-insensitive file system would.
    class Listing {
    public:
        explicit Listing(const std::vector<std::string>& names);
        // The exact name when present, else the first in byte order that differs from it only
        // in ASCII letter case; null when there is none.
        const std::string* Find(const std::string& wanted) const;

    private:
        // Folded name to the entries with that folding, in byte order.
        std::unordered_map<std::string, std::vector<std::string>> byFolded;
    };
    using ListingPtr = std::shared_ptr<const Listing>;

    static constexpr int64_t kSettleNanoseconds = 50'000'000;
    // Past this many folders everything is dropped rather than grown without bound.
    static constexpr size_t kMaxFolders = 4096;

    explicit CFolderListings(Policy policy = Policy::CheckFolder) : policy(policy) {}

    // The listing of folder, read when it is not remembered or no longer current; null when the
    // folder cannot be read.
    ListingPtr Get(const std::string& folder);
    // The number of leading components of the deepest folder among the first `limit` prefixes
    // of components (each "/" + the first n joined with "/") that has a remembered listing,
    // current or not; 0 when none has.
    size_t DeepestRemembered(const std::vector<std::string>& components, size_t limit);
    void Forget(const std::string& folder);
    void Clear();

private:
    struct Stamp {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t changed = 0;  // nanoseconds since 1970
        int64_t modified = 0; // nanoseconds since 1970
        bool operator==(const Stamp&) const = default;
    };
    struct Remembered {
        ListingPtr listing;
        Stamp stamp;
        bool settled = false; // read well after the folder last changed
    };

    const Policy policy;
    std::mutex mutex; // guards remembered and generation
    std::unordered_map<std::string, Remembered> remembered;
    // Counts Forget and Clear calls, so a listing read while one ran is not stored.
    uint64_t generation = 0;
};

// Entry names of a folder, without "." and "..", appended to names. False when it cannot be read.
[[nodiscard]] bool ReadFolderNames(const std::string& folder, std::vector<std::string>& names);
