// The sample community a new server starts with: simulations laid out to keep going for minutes, with
// thumbnails, tags and a sentence on what to try, owned by a built-in user that cannot sign in.
#pragma once
#include <string>
#include <vector>

struct StoreDb;

// The owner of the samples: a user without a key, which no request can sign in as.
constexpr const char* SEED_USER = "zubrik";

struct SeedSample {
    std::string name;
    std::vector<std::string> tags;
    std::string description;  // what goes on and what to try, the save's description
    std::string save;         // SimSave bytes
    std::string thumb;        // compressed SimThumb bytes
};

// Builds every sample (through the simulation tables, which it leaves cleared; no random number is drawn).
std::vector<SeedSample> seed_samples();

struct SeedCounts {
    int added = 0;    // samples the built-in user did not have (by name)
    int updated = 0;  // samples it had under that name whose save or description differed
};

// Adds the samples the built-in user does not have yet (by name) and brings those it has up to date (save,
// thumbnail and description; ids, tags and votes stay). False with the reason when the storage fails, or when
// a user of that name who can sign in exists already.
bool seed_community(StoreDb* db, SeedCounts* counts, std::string* error);

// The "seed" command on the data directory: its exit status.
int seed_command(const std::string& data_dir);
