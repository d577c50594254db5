// Windows only: a path in the program's 8-bit code page as the wide calls
// take it.
#pragma once

#include <string>

namespace tabrix::platform {

// CP_ACP: UTF-8 under the program's manifest on current Windows, the
// system's 8-bit code page elsewhere; either way the code page the 8-bit
// calls and the command line use.
std::wstring WidePath(const char* path);

}  // namespace tabrix::platform
