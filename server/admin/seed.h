// The sample community a new server starts with: simulations made from the built-in scenes and a few laid out
// here, with thumbnails and tags, owned by a built-in user that cannot sign in.
#pragma once
#include <string>
#include <vector>

struct StoreDb;

// The owner of the samples: a user without a key, which no request can sign in as.
constexpr const char* SEED_USER = "zubrik";

struct SeedSample {
    std::string name;
    std::vector<std::string> tags;
    std::string save;   // SimSave bytes
    std::string thumb;  // compressed SimThumb bytes
};

// Builds every sample (through the simulation tables, which it leaves cleared).
std::vector<SeedSample> seed_samples();

// Adds the samples the built-in user does not have yet (by name); *added counts them. False with the reason
// when the storage fails, or when a user of that name who can sign in exists already.
bool seed_community(StoreDb* db, int* added, std::string* error);

// The "seed" command on the data directory: its exit status.
int seed_command(const std::string& data_dir);
