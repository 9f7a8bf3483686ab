// The "backup" and "restore" commands: a consistent copy of a community taken while the server runs, and the
// copy checked and put into an empty data folder or database.
#pragma once
#include <string>

// Copies the store into file (written under a temporary name and renamed): with SQLite through its online
// backup, checked with integrity_check; with PostgreSQL (database not empty) through pg_dump's custom format.
// The exit status; a sentence on standard error when it fails.
int backup_command(const std::string& data_dir, const std::string& database, const std::string& file);

// Checks file and copies it into the data folder (which must hold no store yet) or into the PostgreSQL
// database (which must hold no tables yet); a damaged copy is refused and nothing is written.
int restore_command(const std::string& data_dir, const std::string& database, const std::string& file);
