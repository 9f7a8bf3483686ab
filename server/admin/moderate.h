// The operator's moderation from a shell: hide, unhide, delete or dismiss the reports of a save, ban or unban a
// user, each with a reason written to the audit log; and the audit log and the open reports printed.
#pragma once
#include <string>
#include <vector>

// Who the audit log names for the commands of a shell: "command line (LOGIN)".
std::string command_line_actor();

// "moderate VERB ..." on the data directory (the words after the options, "moderate" first): its exit status,
// 2 for a malformed command.
int moderate_command(const std::string& data_dir, const std::vector<std::string>& words);
