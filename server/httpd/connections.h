// The server's open connections and what keeps them fair between client addresses: a limit per address, a
// header deadline and a request deadline, and, when the server is full, shedding the connection of the most
// crowded address that has sent least for longest, so that a new address always finds room. Also the drain
// at a stop: idle connections go at once, busy ones when their request is answered.
#pragma once
#include <chrono>
#include <string>

// Open connections at once; the daemon's own limit is higher by the slack, which holds the connections just
// shed while their threads close them.
constexpr int CONNECTION_LIMIT = 512;
constexpr int CONNECTION_SLACK = 64;

struct Connection;

enum class Admission { ACCEPT, PER_ADDRESS, FULL };

// Whether a connection from peer, just accepted, may stay. When the server is full it sheds one connection of
// the most crowded address if that address holds at least two more than peer would, else refuses.
Admission connection_admit(const std::string& peer, bool trusted);
// Bookkeeping of an admitted connection, from its start to its end.
Connection* connection_opened(const std::string& peer, int fd, bool trusted);
void connection_closed(Connection* c);
// The request line and headers of its current request are in: the header deadline is met.
void connection_headers_in(Connection* c);
// A request is with the handlers or being answered (true), or done (false): the next one may start arriving
// (under a drain the watcher closes the connection unless it has).
void connection_set_handling(Connection* c, bool handling);
int connections_open();

// Cuts the connections past their deadlines, every tenth of a second, until connections_stop_watching.
void connections_watch();
void connections_stop_watching();

// Starts the drain: from now on every connection without a request under way is closed.
void connections_drain();
bool connections_draining();
// Whether every connection has gone before the time; connections_cut_all ends the rest.
bool connections_wait_gone(std::chrono::steady_clock::time_point until);
void connections_cut_all();
