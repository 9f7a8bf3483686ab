// The sign table.
#include "sim/signs.h"
#include <cstring>

Sign signs[SIGN_COUNT];

void signs_clear() { std::memset(signs, 0, sizeof signs); }
