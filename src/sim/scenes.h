// Built-in start states for benchmarks and batch runs, laid out directly in the tables (no random draws).
#pragma once

// Clears every simulation table and lays out the named scene: "empty"; "mixed" (about 100,000 particles of
// every element in horizontal bands, FIRE among them); "dust" (the same area all DUST); "water" (the whole area filled with WATR); "lab" (bands
// of every element beside walls of every kind, a charged circuit and a fan); "dense" (about 100,000 particles of every element in bands among columns of
// every wall kind); "fire" (FIRE over layers of everything that burns); "lava" (a deep LAVA pool over stone and
// metal under ice and water). False for an unknown name, with
// the tables cleared.
bool scene_build(const char* name);

// The names scene_build knows, separated by spaces.
const char* scene_names();

// Clears every simulation table and lays out `count` particles (at most the inner width times the inner
// height) of every element in the band order, row by row above the floor of the area: the scaling series.
void scene_build_mixed(int count);
