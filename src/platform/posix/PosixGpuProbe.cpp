/*
 * Decides whether the machine counts as having a GPU from file access checks alone. It checks, in
 * order, whether software rendering was asked for in the environment, whether the dri folder holds
 * a render node this user may open, and whether the NVIDIA control device may be opened.
 */
#include "platform/posix/PosixGpuProbe.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool SoftwareAskedFor(const std::function<const char*(const char*)>& environment) {
    const char* value = environment("LIBGL_ALWAYS_SOFTWARE");
    // An unset, empty, "0" or case-blind "false" value means not asked; any other value, such as
    // "1" or "yes", means software.
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0 &&
           strcasecmp(value, "false") != 0;
}

// Both read and write access are needed, checked with access() against the process's real user and
// group ids.
bool CanOpen(const std::string& path) { return access(path.c_str(), R_OK | W_OK) == 0; }

bool HasRenderNode(const std::string& driFolder) {
    DIR* folder = opendir(driFolder.c_str());
    if (folder == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        // Only the seven-letter "renderD" prefix is compared, so card nodes in the same folder do
        // not count; the first openable match ends the scan.
        if (std::strncmp(entry->d_name, "renderD", 7) == 0 && CanOpen(driFolder + "/" + entry->d_name)) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

} // namespace

bool MachineHasGpu(const std::string& deviceFolder,
                   const std::function<const char*(const char*)>& environment) {
    if (SoftwareAskedFor(environment)) return false;
    return HasRenderNode(deviceFolder + "/dri") || CanOpen(deviceFolder + "/nvidiactl");
}

bool MachineHasGpu() {
    return MachineHasGpu("/dev",
                         [](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}
