// CPUID leaf 0 gives the vendor string in EBX, EDX, ECX; leaf 1 gives SSE3 as bit 0 of ECX.
#include "app/cpu_check.h"
#include <cpuid.h>
#include <cstring>

CpuInfo cpu_identify() {
    CpuInfo info{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d)) {
        std::memcpy(info.vendor + 0, &b, 4);
        std::memcpy(info.vendor + 4, &d, 4);
        std::memcpy(info.vendor + 8, &c, 4);
    }
    info.vendor[12] = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) info.sse3 = (c & 1u) != 0;
    return info;
}
