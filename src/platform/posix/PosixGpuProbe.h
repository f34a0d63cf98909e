#pragma once

#include <functional>
#include <string>

// Whether this machine has a GPU that OpenGL would draw on, judged without loading OpenGL:
// starting a driver costs tens of megabytes and a tenth of a second, which is wasted where
// OpenGL would only draw in software (Mesa's llvmpipe), and there the software renderer is
// faster anyway. A GPU is a render node (/dev/dri/renderD*) or NVIDIA's control device
// (/dev/nvidiactl) that this user may open; Mesa's LIBGL_ALWAYS_SOFTWARE, set to anything but
// "0" or "false", says there is none.
//
// `deviceFolder` stands for /dev and `environment` for getenv, for tests.
bool MachineHasGpu(const std::string& deviceFolder,
                   const std::function<const char*(const char*)>& environment);
bool MachineHasGpu();
