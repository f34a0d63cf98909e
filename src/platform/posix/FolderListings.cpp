#include "platform/posix/FolderListings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <ctime>

namespace {

std::string Fold(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

int64_t Nanoseconds(const timespec& time) { return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }
int64_t Nanoseconds(const struct statx_timestamp& time) {
    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

bool ReadFolderNames(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return true;
}

CFolderListings::CFolderListings(Policy policy, Reader reader)
    : policy(policy), reader(reader ? std::move(reader) : Reader(ReadFolderNames)) {}

CFolderListings::Listing::Listing(const std::vector<std::string>& names) {
    byFolded.reserve(names.size());
    for (const auto& name : names)
        byFolded[Fold(name)].push_back(name);
    for (auto& [folded, group] : byFolded)
        if (group.size() > 1) std::sort(group.begin(), group.end());
}

std::optional<std::string> CFolderListings::Listing::Find(const std::string& wanted) const {
    std::shared_lock lock(mutex);
    const auto it = byFolded.find(Fold(wanted));
    if (it == byFolded.end()) return std::nullopt;
    for (const auto& name : it->second)
        if (name == wanted) return name;
    return it->second.front();
}

void CFolderListings::Listing::Add(const std::string& name) {
    std::unique_lock lock(mutex);
    auto& group = byFolded[Fold(name)];
    const auto at = std::lower_bound(group.begin(), group.end(), name);
    if (at == group.end() || *at != name) group.insert(at, name);
}

void CFolderListings::Listing::Remove(const std::string& name) {
    std::unique_lock lock(mutex);
    const auto it = byFolded.find(Fold(name));
    if (it == byFolded.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) byFolded.erase(it);
}

std::optional<CFolderListings::Stamp> CFolderListings::Look(const std::string& folder) const {
    if (policy == Policy::KeepUntilForgotten) return Stamp{};
    struct statx info {};
    if (statx(AT_FDCWD, folder.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0 ||
        !S_ISDIR(info.stx_mode))
        return std::nullopt;
    // A file system may give a folder made again the inode number of the one removed (ext4
    // does at once); its birth, where the file system keeps one, still tells them apart.
    const int64_t born = (info.stx_mask & STATX_BTIME) != 0 ? Nanoseconds(info.stx_btime) : 0;
    return Stamp{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, born,
                 Nanoseconds(info.stx_ctime), Nanoseconds(info.stx_mtime)};
}

CFolderListings::ListingPtr CFolderListings::Get(const std::string& folder) {
    uint64_t startGeneration = 0;
    if (policy == Policy::KeepUntilForgotten) {
        std::lock_guard lock(mutex);
        if (auto it = remembered.find(folder); it != remembered.end() && it->second.listing)
            return it->second.listing;
        startGeneration = generation;
    }

    // The clock is read before the folder's status: a change after this moment that the
    // listing misses carries a time later than the clock's reading less one tick.
    Stamp stamp;
    bool settled = true;
    bool own = false;
    if (policy == Policy::CheckFolder) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const auto looked = Look(folder);
        if (!looked) {
            Forget(folder);
            return nullptr;
        }
        stamp = *looked;
        settled = Nanoseconds(now) - stamp.changed >= kSettleNanoseconds;
        std::lock_guard lock(mutex);
        if (auto it = remembered.find(folder); it != remembered.end() && it->second.stamp == stamp) {
            if (it->second.listing && it->second.settled) return it->second.listing;
            // The folder's last change was this border's own, so a reading now misses only
            // what another program did in that same tick.
            own = it->second.own;
            settled = settled || own;
        }
        startGeneration = generation;
    }

    std::vector<std::string> names;
    if (!reader(folder, names)) {
        Forget(folder);
        return nullptr;
    }
    auto listing = std::make_shared<Listing>(names);
    std::lock_guard lock(mutex);
    if (generation == startGeneration) Store(folder, Remembered{listing, stamp, settled, own});
    return listing;
}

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
    const std::optional<Stamp> after = before ? Look(folder) : std::nullopt;
    // Another identity after the change: another program removed the folder and made it again
    // meanwhile. The change went into one of the two, and what `after` shows is the other
    // program's doing as much as the border's.
    const bool sameFolder = before && after && before->SameFolder(*after);
    std::lock_guard lock(mutex);
    ++generation;
    const auto it = remembered.find(folder);
    if (it != remembered.end() && it->second.listing && it->second.settled && sameFolder &&
        it->second.stamp == *before) {
        for (const Edit& edit : edits)
            if (edit.present)
                it->second.listing->Add(edit.name);
            else
                it->second.listing->Remove(edit.name);
        it->second.stamp = *after;
        it->second.own = true;
        return;
    }
    if (it != remembered.end()) remembered.erase(it);
    if (sameFolder && policy == Policy::CheckFolder) Store(folder, Remembered{nullptr, *after, false, true});
}

void CFolderListings::Made(const std::string& folder) {
    const std::optional<Stamp> stamp = Look(folder);
    std::lock_guard lock(mutex);
    ++generation;
    if (stamp)
        Store(folder, Remembered{std::make_shared<Listing>(std::vector<std::string>{}), *stamp, true, true});
    else
        remembered.erase(folder);
}

void CFolderListings::Store(const std::string& folder, Remembered entry) {
    if (remembered.size() >= kMaxFolders && remembered.find(folder) == remembered.end()) remembered.clear();
    remembered[folder] = std::move(entry);
}

void CFolderListings::Forget(const std::string& folder) {
    std::lock_guard lock(mutex);
    ++generation;
    remembered.erase(folder);
}

void CFolderListings::Clear() {
    std::lock_guard lock(mutex);
    ++generation;
    remembered.clear();
}
