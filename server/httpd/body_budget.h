// The memory all request bodies may hold at once, shared between client addresses: bytes are taken as they
// arrive (never from a declared length), and no one address may hold more than its share.
#pragma once
#include <cstddef>
#include <string>

enum class BudgetRefusal { NONE, TOTAL, ADDRESS };

// Takes bytes for a body of the client's address; NONE when they fit, else why not (nothing is taken then).
BudgetRefusal budget_take(const std::string& client, size_t bytes);
// Gives back what a request of that address took; returns the memory to the system after a burst.
void budget_give(const std::string& client, size_t bytes);
// Bytes held at once by all bodies now.
size_t budget_in_use();
