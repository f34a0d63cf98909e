#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/FileSystem.h"

// What the writes through one file system border know of the temporary files that whole-file
// writes make (TemporaryNameFor) in each folder they wrote in. A write first removes what
// killed writers left there, and finding those by listing the folder at every write would cost
// more than the write itself in a folder of many files (a game folder, the default save
// folder, holds the game's pictures and voices): a border lists a folder at its first write
// there, and after that only while another hand has changed the folder.
//
// A folder's temporary files are known for as long as the folder keeps the identity (inode,
// size and modification time) that this border's own last change under the folder's lock left
// on it. Every writer makes and renames its temporary files under that lock, and each of those
// changes moves the folder's modification time, so a folder that shows that identity still
// has no temporary file that the record does not know. One gap stays: those times come from
// a clock that ticks a few milliseconds at a time, and a file that another process makes in
// the same tick as this border's last change leaves the time as it was. Should its writer be
// killed, the file stays until the folder next changes by another hand or the game runs again.
//
// Folders are named as the writes name them (engine paths). A border whose identities do not
// tell a folder's states apart (IFileSystem's defaults) shares its files with no other
// process, so only its own writes change them. Every operation may be called from any
// thread; the callers hold the folder's lock meanwhile.
class CTemporaryFileRecord {
public:
    // The temporary files in `folder` (names in it), when they are known for its identity
    // `now`.
    std::optional<std::vector<std::string>> Known(const std::string& folder, const FileIdentity& now);
    // `folder`, whose identity is `now`, holds these temporary files and no others.
    void Learn(const std::string& folder, const FileIdentity& now, std::vector<std::string> temporaries);
    // A change made under the folder's lock that made or removed no temporary file but the
    // changer's own took it from `before` to `after`: what was known at `before` still holds.
    // (A file of a write of this process that a listing found as it wrote stays named after
    // its rename: looking for it again costs a look at that one name.)
    void Moved(const std::string& folder, const FileIdentity& before, const FileIdentity& after);
    void Forget(const std::string& folder);

private:
    struct Folder {
        FileIdentity identity;
        std::vector<std::string> temporaries;
    };
    std::mutex mutex; // guards folders
    std::unordered_map<std::string, Folder> folders;
};
