#include "platform/posix/FolderWatches.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// What a folder's listing needs: its entries' names. Opening, writing and the files' own
// changes are not reported.
constexpr uint32_t kReported = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// File systems that <linux/magic.h> does not name.
constexpr uint32_t kNtfs3Magic = 0x7366746E;
constexpr uint32_t kBcachefsMagic = 0xCA451A4E;
constexpr uint32_t kZfsMagic = 0x2FC12FC1;

} // namespace

CFolderWatches::~CFolderWatches() { Close(); }

bool CFolderWatches::SeesEveryChange(int folder) {
    struct statfs info {};
    if (fstatfs(folder, &info) != 0) return false;
    switch (static_cast<uint32_t>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case kNtfs3Magic:
    case kBcachefsMagic:
    case kZfsMagic:
    case MSDOS_SUPER_MAGIC: // FAT and vfat
    case EXFAT_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    // Changing the layers under a mounted overlay is not allowed; through it, every change
    // is reported.
    case OVERLAYFS_SUPER_MAGIC: return true;
    default: return false;
    }
}

int CFolderWatches::Add(int folder) {
    if (!SeesEveryChange(folder)) return -1;
    if (instance < 0) instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (instance < 0) return -1;
    // Through the descriptor's own name, the watch is on the very folder that was opened,
    // whatever has happened to its path since.
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
    return inotify_add_watch(instance, self, kReported | IN_ONLYDIR);
}

void CFolderWatches::Remove(int watch) {
    if (instance >= 0 && watch >= 0) (void)inotify_rm_watch(instance, watch);
}

void CFolderWatches::Read(const std::function<void(const Report&)>& take) {
    if (instance < 0) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = read(instance, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return; // EAGAIN: nothing more is queued
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += ssize_t(sizeof event + event.len);
            Report report;
            report.watch = event.wd;
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                report.kind = Report::Kind::Overflow;
                take(report);
                return;
            }
            if ((event.mask & IN_IGNORED) != 0)
                report.kind = Report::Kind::Gone;
            else if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0)
                report.kind = Report::Kind::Added;
            else if ((event.mask & IN_DELETE) != 0)
                report.kind = Report::Kind::Removed;
            else if ((event.mask & IN_MOVED_FROM) != 0)
                report.kind = Report::Kind::MovedAway;
            else
                continue; // IN_UNMOUNT: its IN_IGNORED follows
            // The name is padded with NULs to the record's length.
            if (event.len > 0) report.name.assign(name, strnlen(name, event.len));
            take(report);
        }
    }
}

void CFolderWatches::Close() {
    if (instance >= 0) close(instance);
    instance = -1;
}
