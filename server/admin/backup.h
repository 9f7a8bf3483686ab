// The operator's backup and restore of a community: a consistent copy taken while the server runs (SQLite's
// online backup, or pg_dump's custom format for PostgreSQL), closed by a trailer that names its kind, length and
// SHA-256, so that restore refuses a damaged or cut copy before it writes anything.
#pragma once
#include <string>

// "backup FILE": the store of the data directory (or of the PostgreSQL URL when not empty) into FILE, written
// beside it and renamed into place. Returns the exit status.
int backup_command(const std::string& data_dir, const std::string& database, const std::string& file);
// "restore FILE": a backup into a data directory without a database, or into an empty PostgreSQL database;
// the copy is checked whole first and the store after. Returns the exit status.
int restore_command(const std::string& data_dir, const std::string& database, const std::string& file);
