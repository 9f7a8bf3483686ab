#!/usr/bin/env python3
# Writes the tables of maths values the simulation and the glow use (src/sim/maths_tables.h,
# src/gfx/glow_exp_table.h) from glibc's own sinf, cosf and expf, so every build computes the desktop's bits.
# Run once where the values were first taken (x86-64 glibc); the tests check the tables against glibc.
import ctypes
import struct
import sys
from pathlib import Path

libm = ctypes.CDLL("libm.so.6")
for name in ("sinf", "cosf", "expf"):
    getattr(libm, name).restype = ctypes.c_float
    getattr(libm, name).argtypes = [ctypes.c_float]


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]



def cxx_hex(v):
    m = float(v).hex()            # like 0x1.921fb60000000p+1
    sign = "-" if m.startswith("-") else ""
    m = m.lstrip("-")
    mant, exp = m[2:].split("p")
    whole, frac = mant.split(".")
    frac = frac.rstrip("0")
    return f"{sign}0x{whole}{'.' + frac if frac else ''}p{exp}f"


def rows(values, per_line=6):
    out = []
    for i in range(0, len(values), per_line):
        out.append("    " + ", ".join(cxx_hex(v) for v in values[i:i + per_line]) + ",")
    return "\n".join(out)


DEGREE = f32(0.01745328)           # the simulation's step of one degree, as a float
angles = [f32(k * DEGREE) for k in range(360)]   # a product of two floats rounded once, as float arithmetic does
cos_values = [libm.cosf(a) for a in angles]
sin_values = [libm.sinf(a) for a in angles]
blur = [libm.expf(f32(-2.0 * n)) for n in range(3)]
glow = [libm.expf(f32(f32(-0.1) * n)) for n in range(33)]

top = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
(top / "src/sim/maths_tables.h").write_text(f"""\
// The maths values the simulation uses, fixed as tables of the bits glibc's cosf, sinf and expf give on the
// desktop, so that every build and the browser's module compute the same frames (written by
// tools/maths_tables.py, checked against glibc by tests/sim/maths_tables_test.cpp).
#pragma once

// cosf and sinf of angle k * 0.01745328f (k degrees) for k 0..359.
constexpr int ANGLE_STEPS = 360;
constexpr float ANGLE_DEGREE = 0.01745328f;
constexpr float ANGLE_COS[ANGLE_STEPS] = {{
{rows(cos_values)}
}};
constexpr float ANGLE_SIN[ANGLE_STEPS] = {{
{rows(sin_values)}
}};

// expf(-2 * n) for n = dx * dx + dy * dy of the air blur's 3 x 3 kernel (0..2).
constexpr float AIR_BLUR_EXP[3] = {{{", ".join(cxx_hex(v) for v in blur)}}};
""")
(top / "src/gfx/glow_exp_table.h").write_text(f"""\
// expf(-0.1f * n) for the glow kernel's squared distances n = 0..32, the bits glibc gives on the desktop, so
// that every build and the browser's module draw the same glow (written by tools/maths_tables.py, checked
// against glibc by tests/gfx/glow_exp_table_test.cpp).
#pragma once

constexpr int GLOW_EXP_COUNT = 33;
constexpr float GLOW_EXP[GLOW_EXP_COUNT] = {{
{rows(glow)}
}};
""")
