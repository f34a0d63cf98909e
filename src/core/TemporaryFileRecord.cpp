/*
 * Keeps, under one mutex, a map from folder name to the identity at which its temporary file list
 * was known. Learn sets an entry, Moved carries it to a new identity or drops it, and Forget drops
 * it.
 */
#include "core/TemporaryFileRecord.h"

std::optional<std::vector<std::string>> CTemporaryFileRecord::Known(const std::string& folder,
                                                                    const FileIdentity& now) {
    std::lock_guard lock(mutex);
    const auto it = folders.find(folder);
    // A mismatched entry stays in the map until Learn, Moved or Forget replaces it; the list is
    // returned as a copy.
    if (it == folders.end() || it->second.identity != now) return std::nullopt;
    return it->second.temporaries;
}

void CTemporaryFileRecord::Learn(const std::string& folder, const FileIdentity& now,
                                 std::vector<std::string> temporaries) {
    std::lock_guard lock(mutex);
    folders[folder] = Folder{now, std::move(temporaries)};
}

void CTemporaryFileRecord::Moved(const std::string& folder, const FileIdentity& before,
                                 const FileIdentity& after) {
    std::lock_guard lock(mutex);
    const auto it = folders.find(folder);
    // Nothing was known before, so there is nothing to carry forward.
    if (it == folders.end()) return;
    // Another hand changed the folder since the record was made: what it holds is not known.
    if (it->second.identity != before)
        folders.erase(it);
    else
        it->second.identity = after;
}

void CTemporaryFileRecord::Forget(const std::string& folder) {
    std::lock_guard lock(mutex);
    folders.erase(folder);
}
