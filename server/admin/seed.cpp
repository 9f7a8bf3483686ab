// The "seed" command: the sample simulations of seed_samples.cpp stored under the built-in user, checked as
// every upload is, with their tags and descriptions.
#include "admin/seed.h"

#include "protocol/check.h"
#include "store/limits.h"
#include "store/store.h"

#include <cstdio>

namespace {

// Finds the built-in user, making it when there is none; false with the reason when it cannot, or when a
// user of that name can sign in.
bool seed_owner(StoreDb* db, StoreUser* owner, std::string* error) {
    StoreResult found = store_user_find(db, SEED_USER, owner);
    if (found == STORE_NOT_FOUND) {
        StoreResult made = store_user_add(db, SEED_USER, "", false);
        if (made == STORE_EXISTS) {
            *error = std::string("a user named ") + SEED_USER + " in another letter case exists already";
            return false;
        }
        if (made != STORE_OK || store_user_find(db, SEED_USER, owner) != STORE_OK) {
            *error = "cannot add the built-in user";
            return false;
        }
    } else if (found != STORE_OK) {
        *error = "cannot read the users";
        return false;
    }
    if (!owner->key.empty()) {
        *error = std::string("the user ") + SEED_USER + " has a password: the samples belong to a user who cannot sign in";
        return false;
    }
    return true;
}

// A new sample with its tags and description; false with the reason when the storage fails.
bool add_sample(StoreDb* db, int64_t owner, const SeedSample& s, std::string* error) {
    int64_t id = 0;
    std::vector<std::string> tags;
    if (store_save_create(db, owner, s.name, s.save, s.thumb, &id) != STORE_OK) {
        *error = "cannot store the sample '" + s.name + "'";
        return false;
    }
    for (const std::string& tag : s.tags)
        if (store_tag_add(db, id, tag, TAG_LIST_MAX, &tags) != STORE_OK) {
            *error = "cannot tag the sample '" + s.name + "'";
            return false;
        }
    if (store_set_save_description(db, id, owner, false, s.description) != STORE_OK) {
        *error = "cannot describe the sample '" + s.name + "'";
        return false;
    }
    return true;
}

// Brings a sample seeded earlier under the same name up to this one: its save, thumbnail and description (its
// id, tags and votes stay). *changed tells whether anything differed.
bool refresh_sample(StoreDb* db, int64_t owner, int64_t id, const SeedSample& s, bool* changed,
                    std::string* error) {
    std::string bytes, description;
    if (store_blob(db, id, STORE_BLOB_SAVE, &bytes) != STORE_OK ||
        store_save_description(db, id, &description) != STORE_OK) {
        *error = "cannot read the sample '" + s.name + "'";
        return false;
    }
    *changed = bytes != s.save || description != s.description;
    if (bytes != s.save && store_save_replace(db, id, owner, s.name, s.save, s.thumb) != STORE_OK) {
        *error = "cannot bring the sample '" + s.name + "' up to date";
        return false;
    }
    if (description != s.description && store_set_save_description(db, id, owner, false, s.description) != STORE_OK) {
        *error = "cannot describe the sample '" + s.name + "'";
        return false;
    }
    return true;
}

}  // namespace

bool seed_community(StoreDb* db, SeedCounts* counts, std::string* error) {
    *counts = SeedCounts{};
    StoreUser owner;
    if (!seed_owner(db, &owner, error)) return false;
    StoreSearch mine;
    mine.user = SEED_USER;
    mine.count = 1000;
    std::vector<StoreSaveRow> have;
    if (store_search(db, mine, &have) != STORE_OK) {
        *error = "cannot read the saves";
        return false;
    }
    for (const SeedSample& s : seed_samples()) {
        // Checked as every upload is, so that what is seeded opens in the client.
        if (!save_bytes_ok(s.save) || !thumb_bytes_ok(s.thumb)) {
            *error = "the sample '" + s.name + "' does not pass the upload checks";
            return false;
        }
        int64_t id = 0;
        for (const StoreSaveRow& row : have)
            if (row.name == s.name) id = row.id;
        bool changed = false;
        if (id == 0 ? !add_sample(db, owner.id, s, error) : !refresh_sample(db, owner.id, id, s, &changed, error))
            return false;
        if (id == 0) ++counts->added;
        else if (changed) ++counts->updated;
    }
    return true;
}

int seed_command(const std::string& data_dir) {
    std::string error;
    StoreDb* db = store_open(data_dir.c_str(), &error);
    if (!db) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 1;
    }
    SeedCounts counts;
    bool ok = seed_community(db, &counts, &error);
    store_close(db);
    if (!ok) {
        std::fprintf(stderr, "zubrik-server: %s\n", error.c_str());
        return 1;
    }
    std::printf("added %d and updated %d sample simulations of %s\n", counts.added, counts.updated, SEED_USER);
    return 0;
}
