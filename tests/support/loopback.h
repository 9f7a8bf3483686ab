// Loopback ports and child processes for the helpers that start real servers (nginx, tinyproxy, PostgreSQL,
// zubrik-server) in tests and benchmarks.
#pragma once

// A loopback port that was free a moment ago; -1 when none could be had.
int free_loopback_port();
// Whether something accepts connections on 127.0.0.1:port now.
bool loopback_port_answers(int port);
// Polls until the port answers, at most `seconds` (generous: a loaded machine starts servers slowly).
bool wait_for_loopback_port(int port, int seconds = 30);
// The child's exit status once it ends, or -1 when it was killed after `seconds` or died of a signal.
int wait_child(int pid, int seconds);
// SIGTERM, and SIGKILL when the child has not ended within ten seconds.
void stop_child(int pid);
