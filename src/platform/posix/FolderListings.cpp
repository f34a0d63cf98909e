#include "platform/posix/FolderListings.h"

#include <dirent.h>
#include <sys/stat.h>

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

CFolderListings::Listing::Listing(const std::vector<std::string>& names) {
    byFolded.reserve(names.size());
    for (const auto& name : names)
        byFolded[Fold(name)].push_back(name);
    for (auto& [folded, group] : byFolded)
        if (group.size() > 1) std::sort(group.begin(), group.end());
}

const std::string* CFolderListings::Listing::Find(const std::string& wanted) const {
    const auto it = byFolded.find(Fold(wanted));
    if (it == byFolded.end()) return nullptr;
    for (const auto& name : it->second)
        if (name == wanted) return &name;
    return &it->second.front();
}

CFolderListings::ListingPtr CFolderListings::Get(const std::string& folder) {
    uint64_t startGeneration = 0;
    if (policy == Policy::KeepUntilForgotten) {
        std::lock_guard lock(mutex);
        if (auto it = remembered.find(folder); it != remembered.end()) return it->second.listing;
        startGeneration = generation;
    }

    // The clock is read before the folder's status: a change after this moment that the
    // listing misses carries a time later than the clock's reading less one tick.
    Stamp stamp;
    bool settled = true;
    if (policy == Policy::CheckFolder) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            Forget(folder);
            return nullptr;
        }
        stamp = {uint64_t(info.st_dev), uint64_t(info.st_ino), Nanoseconds(info.st_ctim),
                 Nanoseconds(info.st_mtim)};
        settled = Nanoseconds(now) - stamp.changed >= kSettleNanoseconds;
        std::lock_guard lock(mutex);
        if (auto it = remembered.find(folder);
            it != remembered.end() && it->second.settled && it->second.stamp == stamp)
            return it->second.listing;
        startGeneration = generation;
    }

    std::vector<std::string> names;
    if (!ReadFolderNames(folder, names)) {
        Forget(folder);
        return nullptr;
    }
    auto listing = std::make_shared<const Listing>(names);
    std::lock_guard lock(mutex);
    if (generation == startGeneration) {
        if (remembered.size() >= kMaxFolders && remembered.find(folder) == remembered.end())
            remembered.clear();
        remembered[folder] = Remembered{listing, stamp, settled};
    }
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
        if (remembered.count(prefixes[count])) return count;
    return 0;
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
