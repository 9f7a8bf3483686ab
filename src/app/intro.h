// The intro text shown over the simulation area for the first frames of a run.
#pragma once

extern const char intro_text[];
