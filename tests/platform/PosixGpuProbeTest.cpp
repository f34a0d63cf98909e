// Whether the machine has a GPU, read off its device folder and Mesa's variable, as a table.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/posix/PosixGpuProbe.h"
#include "support/TempDir.h"

namespace {

struct GpuProbeCase {
    const char* name;
    std::vector<std::string> devices; // files made in the device folder
    const char* softwareVariable;     // LIBGL_ALWAYS_SOFTWARE, or null when unset
    bool gpu;
    bool unreadable = false; // the devices may not be opened by this user
};

TEST(PosixGpuProbeTest, ARenderNodeOrNvidiasDeviceIsAGpuUnlessSoftwareIsAskedFor) {
    const GpuProbeCase cases[] = {
        {"nothing", {}, nullptr, false},
        {"a render node", {"dri/renderD128"}, nullptr, true},
        {"a display without rendering (simpledrm, efifb)", {"dri/card0"}, nullptr, false},
        {"card and render node", {"dri/card0", "dri/renderD129"}, nullptr, true},
        {"NVIDIA's own driver", {"nvidiactl", "nvidia0"}, nullptr, true},
        {"software asked for", {"dri/renderD128"}, "1", false},
        {"software asked for in words", {"dri/renderD128"}, "true", false},
        {"software declined", {"dri/renderD128"}, "0", true},
        {"software declined in words", {"dri/renderD128"}, "false", true},
        {"software variable empty", {"dri/renderD128"}, "", true},
        {"a node this user may not open", {"dri/renderD128"}, nullptr, false, true},
    };
    for (const GpuProbeCase& c : cases) {
        if (c.unreadable && geteuid() == 0) continue; // root opens everything
        TempDir dev;
        for (const std::string& device : c.devices) {
            dev.WriteFile(device, "");
            if (c.unreadable) chmod((dev / device).c_str(), 0);
        }
        const std::map<std::string, const char*> environment{{"LIBGL_ALWAYS_SOFTWARE", c.softwareVariable}};
        const bool gpu = MachineHasGpu(dev.Path().string(), [&](const char* name) {
            const auto it = environment.find(name);
            return it != environment.end() ? it->second : nullptr;
        });
        EXPECT_EQ(gpu, c.gpu) << c.name;
    }
}

} // namespace
