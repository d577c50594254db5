// What the library exports: the functions of include/tabrix/ only; every
// other symbol of a shared build stays inside it.
#pragma once

#if defined(_WIN32)
#define TABRIX_API
#else
#define TABRIX_API __attribute__((visibility("default")))
#endif
