// expf(-0.1f * n) for the glow kernel's squared distances n = 0..32, the bits glibc gives on the desktop, so
// that every build and the browser's module draw the same glow (written by tools/maths_tables.py, checked
// against glibc by tests/gfx/glow_exp_table_test.cpp).
#pragma once

constexpr int GLOW_EXP_COUNT = 33;
constexpr float GLOW_EXP[GLOW_EXP_COUNT] = {
    0x1p+0f, 0x1.cf46dap-1f, 0x1.a330aep-1f, 0x1.7b4c86p-1f, 0x1.57343p-1f, 0x1.368b3p-1f,
    0x1.18fdd6p-1f, 0x1.fc80dcp-2f, 0x1.cc1ce4p-2f, 0x1.a053ccp-2f, 0x1.78b564p-2f, 0x1.54dc28p-2f,
    0x1.346c4p-2f, 0x1.171292p-2f, 0x1.f907d6p-3f, 0x1.c8f878p-3f, 0x1.9d7becp-3f, 0x1.7622c6p-3f,
    0x1.528838p-3f, 0x1.325108p-3f, 0x1.152aaap-3f, 0x1.f594dap-4f, 0x1.c5d986p-4f, 0x1.9aa906p-4f,
    0x1.7394a8p-4f, 0x1.50385cp-4f, 0x1.30397ap-4f, 0x1.134616p-4f, 0x1.f227f4p-5f, 0x1.c2c00cp-5f,
    0x1.97db0cp-5f, 0x1.710b02p-5f, 0x1.4dec88p-5f,
};
