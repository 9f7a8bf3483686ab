// The processor check: vendor string and the SSE3 feature flag through CPUID.
#pragma once

struct CpuInfo {
    char vendor[13];
    bool sse3;
};

CpuInfo cpu_identify();
