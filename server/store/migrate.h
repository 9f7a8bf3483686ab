// Moving a community: the SQLite store of a data directory copied whole into an empty PostgreSQL database.
#pragma once
#include <string>

// "migrate --to URL": copies users with their keys, saves, thumbnails, tags, votes and every id in one
// PostgreSQL transaction, compares the counts and sums of both sides and prints them; refuses a database
// that holds users or saves already. Returns the exit status.
int migrate_command(const std::string& data_dir, const std::string& url);
