/*
 * Caches listings of folder names grouped by ASCII-folded spelling, so a name can be found
 * whatever its case, and decides when a remembered listing may be reused. Under KeepUntilForgotten
 * a listing lasts until Forget, Clear or a failed read. Under the other policies Get compares the
 * folder's status stamp and trusts a listing only once its last change lies kSettleNanoseconds
 * before the read. Under CheckFolder, a folder read while room remains also gets a watch, whose
 * reports TakeReports applies under the mutex. Changed and Made fold this program's own edits in,
 * and a generation counter, bumped by every update, keeps a read that raced one from being stored.
 */
#include "platform/posix/FolderListings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

// Only ASCII letters are lowered. Other bytes, including those of multibyte UTF-8 names, pass
// unchanged.
std::string Fold(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// Joins seconds and nanoseconds into one count, so stamps compare and subtract as plain integers:
// 2 s and 500 ns give 2000000500.
int64_t Nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }
int64_t Nanoseconds(const struct statx_timestamp& time) {
    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The status of a folder (statx's arguments); nothing when it is no folder or cannot be had.
std::optional<CFolderListings::Stamp> StatusOf(int at, const char* path, int flags) {
    // Birth time is requested too, and the returned mask says whether the file system filled it
    // in. A failed call or a non-folder yields nothing.
    struct statx info {};
    if (statx(at, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 || !S_ISDIR(info.stx_mode))
        return std::nullopt;
    // A file system may give a folder made again the inode number of the one removed (ext4
    // does at once); its birth, where the file system keeps one, still tells them apart.
    const int64_t born = (info.stx_mask & STATX_BTIME) != 0 ? Nanoseconds(info.stx_btime) : 0;
    // Device, inode and birth come first, then the status-change and modification times.
    return CFolderListings::Stamp{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, born,
                                  Nanoseconds(info.stx_ctime), Nanoseconds(info.stx_mtime)};
}

} // namespace

bool ReadFolderNames(int folder, std::vector<std::string>& names) {
    // A copy, so that the caller's descriptor stays open; it shares the reading position.
    const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return false;
    // fdopendir takes over the copy, so the closedir below closes it; only on failure must it be
    // closed by hand.
    DIR* dir = fdopendir(copy);
    if (dir == nullptr) {
        close(copy);
        return false;
    }
    // Because the position is shared, earlier reads through the caller's descriptor would
    // otherwise make this one start midway.
    rewinddir(dir);
    bool read = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and clearing errno first tells the
        // two apart.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            read = errno == 0;
            break;
        }
        const std::string name = entry->d_name;
        // Names are appended, so entries already in the caller's vector stay. The two dot entries
        // are left out.
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return read;
}

bool ReadFolderNames(const std::string& folder, std::vector<std::string>& names) {
    // A file or a missing path fails here, giving false with names untouched.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadFolderNames(fd, names);
    close(fd);
    return read;
}

// An empty reader falls back to ReadFolderNames on the folder descriptor.
CFolderListings::CFolderListings(Policy policy, Reader reader)
    : policy(policy),
      reader(reader ? std::move(reader) : Reader([](int folder, std::vector<std::string>& names) {
          return ReadFolderNames(folder, names);
      })) {}

// Each group is sorted so that Add can binary-search it and Find's fallback is the smallest
// spelling.
CFolderListings::Listing::Listing(const std::vector<std::string>& names) {
    byFolded.reserve(names.size());
    for (const auto& name : names)
        byFolded[Fold(name)].push_back(name);
    for (auto& [folded, group] : byFolded)
        if (group.size() > 1) std::sort(group.begin(), group.end());
}

// An exact spelling wins; otherwise the group's first name is used. With "Data" and "data" listed,
// "DATA" finds "Data", since 'D' sorts before 'd'.
std::optional<std::string> CFolderListings::Listing::Find(const std::string& wanted) const {
    std::shared_lock lock(mutex);
    const auto it = byFolded.find(Fold(wanted));
    if (it == byFolded.end()) return std::nullopt;
    for (const auto& name : it->second)
        if (name == wanted) return name;
    return it->second.front();
}

// Inserts at the sorted position and ignores a name already there, so repeated reports of one
// addition leave a single entry.
void CFolderListings::Listing::Add(const std::string& name) {
    std::unique_lock lock(mutex);
    auto& group = byFolded[Fold(name)];
    const auto at = std::lower_bound(group.begin(), group.end(), name);
    if (at == group.end() || *at != name) group.insert(at, name);
}

// Only the exact spelling is removed. A group left empty is erased, so its folded name stops
// matching.
void CFolderListings::Listing::Remove(const std::string& name) {
    std::unique_lock lock(mutex);
    const auto it = byFolded.find(Fold(name));
    if (it == byFolded.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) byFolded.erase(it);
}

// Under KeepUntilForgotten nothing is read, and every look succeeds with an empty stamp. Otherwise
// symbolic links in the path are followed.
std::optional<CFolderListings::Stamp> CFolderListings::Look(const std::string& folder) const {
    if (policy == Policy::KeepUntilForgotten) return Stamp{};
    return StatusOf(AT_FDCWD, folder.c_str(), 0);
}

CFolderListings::ListingPtr CFolderListings::Get(const std::string& folder) {
    // A remembered listing comes back without touching the disk. The generation is captured under
    // the lock, so an update during the unlocked read keeps its result from being stored.
    if (policy == Policy::KeepUntilForgotten) {
        std::unique_lock lock(mutex);
        if (auto it = remembered.find(folder); it != remembered.end() && it->second.listing)
            return it->second.listing;
        const uint64_t startGeneration = generation;
        lock.unlock();
        return Read(folder, startGeneration, 0, std::nullopt);
    }
    // The clock is read before the folder's status: a change after this moment that the
    // listing misses carries a time later than the clock's reading less one tick.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // A path that is gone or no longer a folder forgets whatever was remembered for it.
    const auto looked = Look(folder);
    if (!looked) {
        Forget(folder);
        return nullptr;
    }
    std::optional<Stamp> ownStamp;
    std::unique_lock lock(mutex);
    // Every change finished before the look above is among the reports by now.
    TakeReports();
    if (auto it = remembered.find(folder); it != remembered.end()) {
        Remembered& entry = it->second;
        // Reports keep a watched listing current, so only the folder's identity is compared, not
        // its times.
        if (entry.watch >= 0) {
            if (entry.stamp.SameFolder(*looked)) return entry.listing;
            Drop(it); // the path leads to another folder now
        } else if (entry.stamp == *looked) {
            // An own change stays trusted only while the clock is within kSettleNanoseconds of its
            // recorded time; after that the folder is read again.
            const bool confirmed =
                entry.unconfirmed == 0 || Nanoseconds(now) - entry.unconfirmed < kSettleNanoseconds;
            if (entry.listing && entry.settled && confirmed) return entry.listing;
            // The folder's last change was this border's own, so a reading now misses only
            // what another program did in that same tick.
            if (entry.own) ownStamp = entry.stamp;
        }
    }
    // Taken under the same lock as the lookup, so any update before Read stores will bump it.
    const uint64_t startGeneration = generation;
    lock.unlock();
    return Read(folder, startGeneration, Nanoseconds(now), ownStamp);
}

CFolderListings::ListingPtr CFolderListings::Read(const std::string& folder, uint64_t startGeneration,
                                                  int64_t now, const std::optional<Stamp>& ownStamp) {
    // The stamp comes from the opened descriptor rather than from the path again, so it describes
    // the very folder being read.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::optional<Stamp> stamp = fd < 0 ? std::nullopt
                                       : policy == Policy::KeepUntilForgotten
                                           ? Stamp{}
                                           : StatusOf(fd, "", AT_EMPTY_PATH);
    if (!stamp) {
        if (fd >= 0) close(fd);
        Forget(folder);
        return nullptr;
    }
    // Watched before it is read: a change during the reading comes as a report afterwards.
    int watch = -1;
    std::shared_ptr<WatchedReading> reading;
    // No new watch is added once kMaxWatches watches hold folders, and the folder is then checked
    // by stamp. The reading is registered under its watch, so reports that arrive during the read
    // are collected for it.
    if (policy == Policy::CheckFolder) {
        std::lock_guard lock(mutex);
        if (watchedFolders.size() < kMaxWatches) watch = watches.Add(fd);
        if (watch >= 0) {
            reading = std::make_shared<WatchedReading>();
            readings.emplace(watch, reading);
        }
    }
    std::vector<std::string> names;
    // The reader runs without the lock. A failed reading gives no listing.
    auto listing = reader(fd, names) ? std::make_shared<Listing>(names) : nullptr;

    std::lock_guard lock(mutex);
    bool watched = false;
    if (reading) {
        // Delivers the reports queued during the read before this reading leaves the multimap.
        TakeReports();
        for (auto [it, end] = readings.equal_range(watch); it != end; ++it)
            if (it->second == reading) {
                readings.erase(it);
                break;
            }
        // The listing counts as watched only if the watch survived and every report could be
        // applied to it.
        watched = !reading->spoiled && listing && TakeIn(*reading, *listing, fd);
    }
    close(fd);
    // Nothing is stored after a failed read, a generation change or a lost watch, yet a listing
    // that was read is still returned.
    if (!listing || generation != startGeneration || (reading && !watched)) {
        // A spoiled reading's watch has ended, or belongs to an instance since closed.
        if (reading && !reading->spoiled) ReleaseIfUnused(watch);
        // A failed read bumps the generation, so reads still in flight do not store either.
        if (!listing) {
            ++generation;
            if (auto it = remembered.find(folder); it != remembered.end()) Drop(it);
        }
        return listing;
    }
    if (watched) {
        Store(folder, Remembered{listing, *stamp, watch});
    } else if (policy == Policy::KeepUntilForgotten) {
        Store(folder, Remembered{listing, *stamp, -1, true});
    } else {
        // A listing is settled when the folder's last change lies at least kSettleNanoseconds
        // before the clock reading taken ahead of the status. A matching own change also counts,
        // but from its change time it stays unconfirmed, which Get checks.
        const bool settled = now - stamp->changed >= kSettleNanoseconds;
        const bool own = ownStamp && *ownStamp == *stamp;
        const int64_t unconfirmed = settled || !own ? 0 : stamp->changed;
        Store(folder, Remembered{listing, *stamp, -1, settled || own, own, unconfirmed});
    }
    return listing;
}

// Reports are applied in arrival order. Added adds the name, MovedAway asks the folder, and any
// other kind removes the name; the result is false when the folder gives no answer.
bool CFolderListings::TakeIn(const WatchedReading& reading, Listing& listing, int folder) {
    for (const auto& report : reading.reports) {
        std::optional<bool> present = report.kind == CFolderWatches::Report::Kind::Added;
        if (report.kind == CFolderWatches::Report::Kind::MovedAway) present = Present(folder, report.name);
        if (!present) return false;
        if (*present)
            listing.Add(report.name);
        else
            listing.Remove(report.name);
    }
    return true;
}

// Counts the leading components that form a remembered, listed folder, trying the deepest first.
// Components "usr" and "share" with limit 5 try "/usr/share", then "/usr", and return 2, 1 or 0.
size_t CFolderListings::DeepestRemembered(const std::vector<std::string>& components, size_t limit) {
    limit = std::min(limit, components.size());
    std::vector<std::string> prefixes(limit + 1);
    prefixes[0].push_back('/');
    std::string path;
    for (size_t i = 0; i < limit; ++i) {
        path += '/';
        path += components[i];
        prefixes[i + 1] = path;
    }
    std::lock_guard lock(mutex);
    if (remembered.empty()) return 0;
    for (size_t count = limit; count > 0; --count)
        if (const auto it = remembered.find(prefixes[count]); it != remembered.end() && it->second.listing)
            return count;
    return 0;
}

void CFolderListings::Changed(const std::string& folder, const std::optional<Stamp>& before,
                              const std::vector<Edit>& edits) {
    // Without a before stamp nothing is looked at: sameFolder is false and an unwatched entry is
    // simply dropped.
    const std::optional<Stamp> after = before ? Look(folder) : std::nullopt;
    // Another identity after the change: another program removed the folder and made it again
    // meanwhile. The change went into one of the two, and what `after` shows is the other
    // program's doing as much as the border's.
    const bool sameFolder = before && after && before->SameFolder(*after);
    std::lock_guard lock(mutex);
    // Bumped first, so a read started earlier cannot store a listing from before this edit.
    ++generation;
    const auto it = remembered.find(folder);
    // A watched folder learns of the edit through its reports.
    if (it != remembered.end() && it->second.watch >= 0) return;
    // Edits go only into a settled listing whose stamp still matches the one taken before the
    // change.
    if (it != remembered.end() && it->second.listing && it->second.settled && sameFolder &&
        it->second.stamp == *before) {
        for (const Edit& edit : edits)
            if (edit.present)
                it->second.listing->Add(edit.name);
            else
                it->second.listing->Remove(edit.name);
        it->second.stamp = *after;
        it->second.own = true;
        // The first own change since confirmation sets the time from which Get measures the settle
        // interval.
        if (it->second.unconfirmed == 0 && policy != Policy::KeepUntilForgotten)
            it->second.unconfirmed = after->changed;
        return;
    }
    // Entries reaching here hold no watch, so a plain erase needs no Unwatch.
    if (it != remembered.end()) remembered.erase(it);
    // A listing-less entry holding the new stamp marks the change as own, which the next Get
    // passes on to Read.
    if (sameFolder && policy != Policy::KeepUntilForgotten)
        Store(folder, Remembered{nullptr, *after, -1, false, true});
}

void CFolderListings::Made(const std::string& folder) {
    // Checking policies read the new folder on demand. Under KeepUntilForgotten it is stored at
    // once as an empty, settled and own listing.
    if (policy != Policy::KeepUntilForgotten) {
        Forget(folder);
        return;
    }
    std::lock_guard lock(mutex);
    ++generation;
    Store(folder, Remembered{std::make_shared<Listing>(std::vector<std::string>{}), Stamp{}, -1, true, true});
}

void CFolderListings::Forget(const std::string& folder) {
    std::lock_guard lock(mutex);
    ++generation;
    if (auto it = remembered.find(folder); it != remembered.end()) Drop(it);
}

// Also ends every watch and spoils any readings in progress.
void CFolderListings::Clear() {
    std::lock_guard lock(mutex);
    ++generation;
    remembered.clear();
    DropWatched();
}

// When a new folder would go past kMaxFolders, all entries and watches are dropped first. A
// watched entry is then not stored, because its watch was closed.
void CFolderListings::Store(const std::string& folder, Remembered entry) {
    auto it = remembered.find(folder);
    if (it == remembered.end() && remembered.size() >= kMaxFolders) {
        remembered.clear();
        DropWatched();
        if (entry.watch >= 0) return; // its watch went with the others
    }
    // Several remembered paths can share one watch, so each watch keeps a list of them.
    if (entry.watch >= 0) {
        auto& folders = watchedFolders[entry.watch];
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    // An entry replaced by one with a different watch gives up its old watch.
    if (it != remembered.end() && it->second.watch >= 0 && it->second.watch != entry.watch)
        Unwatch(folder, it->second.watch);
    remembered[folder] = std::move(entry);
}

void CFolderListings::Drop(std::unordered_map<std::string, Remembered>::iterator entry) {
    if (entry->second.watch >= 0) Unwatch(entry->first, entry->second.watch);
    remembered.erase(entry);
}

// The watch is closed only once no remembered path and no reading in progress uses it.
void CFolderListings::Unwatch(const std::string& folder, int watch) {
    const auto it = watchedFolders.find(watch);
    if (it == watchedFolders.end()) return;
    std::erase(it->second, folder);
    if (it->second.empty()) watchedFolders.erase(it);
    ReleaseIfUnused(watch);
}

void CFolderListings::ReleaseIfUnused(int watch) {
    if (!watchedFolders.contains(watch) && !readings.contains(watch)) watches.Remove(watch);
}

void CFolderListings::TakeReports() {
    using Kind = CFolderWatches::Report::Kind;
    bool lost = false;
    // Folders with names renamed away, looked at once every report is in.
    std::unordered_map<std::string, std::vector<std::string>> movedAway;
    // Runs with the mutex held. Each report goes first to readings in progress on its watch, then
    // to the remembered folders that use it.
    watches.Read([&](const CFolderWatches::Report& report) {
        if (report.kind == Kind::Overflow) {
            lost = true;
            return;
        }
        for (auto [it, end] = readings.equal_range(report.watch); it != end; ++it)
            if (report.kind == Kind::Gone)
                it->second->spoiled = true;
            else
                it->second->reports.push_back(report);
        const auto watched = watchedFolders.find(report.watch);
        if (watched == watchedFolders.end()) return;
        // The watch has ended, so its folders are forgotten outright rather than checked for
        // renames.
        if (report.kind == Kind::Gone) {
            for (const auto& folder : watched->second) {
                remembered.erase(folder);
                movedAway.erase(folder);
            }
            watchedFolders.erase(watched);
            return;
        }
        for (const auto& folder : watched->second) {
            const auto entry = remembered.find(folder);
            if (entry == remembered.end()) continue;
            if (report.kind == Kind::Added)
                entry->second.listing->Add(report.name);
            else if (report.kind == Kind::Removed)
                entry->second.listing->Remove(report.name);
            else
                movedAway[folder].push_back(report.name);
        }
    });
    // Reports were lost, so no watched listing can be trusted any longer.
    if (lost) {
        DropWatched();
        return;
    }
    // An exchange of two names reports each as renamed away and then to: whether a name
    // renamed away is gone is asked of the folder itself, which the path must still lead to.
    for (const auto& [folder, names] : movedAway) {
        const auto it = remembered.find(folder);
        if (it == remembered.end()) continue;
        // O_PATH is enough to read the status and look up names. A path that now leads to another
        // folder leaves known false.
        const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const auto status = fd < 0 ? std::nullopt : StatusOf(fd, "", AT_EMPTY_PATH);
        bool known = status && status->SameFolder(it->second.stamp);
        for (size_t i = 0; known && i < names.size(); ++i) {
            const auto present = Present(fd, names[i]);
            known = present.has_value();
            if (present && *present)
                it->second.listing->Add(names[i]);
            else if (present)
                it->second.listing->Remove(names[i]);
        }
        if (fd >= 0) close(fd);
        // An entry with any unanswered name is dropped, so the next Get reads the folder again.
        if (!known) Drop(it);
    }
}

// Readings in progress are marked spoiled, so Read neither trusts them nor releases their watch,
// which Close ends with the others.
void CFolderListings::DropWatched() {
    std::erase_if(remembered, [](const auto& entry) { return entry.second.watch >= 0; });
    watchedFolders.clear();
    for (auto& [watch, reading] : readings)
        reading->spoiled = true;
    readings.clear();
    watches.Close();
}

// Links are not followed, so a dangling link still counts as present. Only ENOENT means absent;
// any other error leaves the answer open.
std::optional<bool> CFolderListings::Present(int folder, const std::string& name) {
    struct stat info {};
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return true;
    if (errno == ENOENT) return false;
    return std::nullopt;
}
