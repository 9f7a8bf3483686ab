// The shared body budget: one total for the process and a share per client address, both under one lock.
#include "httpd/body_budget.h"

#include "httpd/server.h"

#include <malloc.h>
#include <map>
#include <mutex>

namespace {

constexpr size_t TRIM_AFTER_BYTES = 4u << 20;  // bodies this large in all give their memory back

std::mutex g_budget_mutex;
size_t g_in_use = 0;
size_t g_peak = 0;  // the most held since memory was last trimmed
std::map<std::string, size_t> g_per_address;

}  // namespace

BudgetRefusal budget_take(const std::string& client, size_t bytes) {
    if (bytes == 0) return BudgetRefusal::NONE;
    std::lock_guard<std::mutex> lock(g_budget_mutex);
    if (g_in_use + bytes > g_server.limits.body_budget) return BudgetRefusal::TOTAL;
    size_t& mine = g_per_address[client];
    if (mine + bytes > g_server.limits.address_body_budget) {
        if (mine == 0) g_per_address.erase(client);
        return BudgetRefusal::ADDRESS;
    }
    mine += bytes;
    g_in_use += bytes;
    if (g_in_use > g_peak) g_peak = g_in_use;
    return BudgetRefusal::NONE;
}

void budget_give(const std::string& client, size_t bytes) {
    if (bytes == 0) return;
    bool trim = false;
    {
        std::lock_guard<std::mutex> lock(g_budget_mutex);
        g_in_use -= bytes;
        auto it = g_per_address.find(client);
        if (it != g_per_address.end() && (it->second -= bytes) == 0) g_per_address.erase(it);
        if (g_in_use == 0 && g_peak >= TRIM_AFTER_BYTES) {
            g_peak = 0;
            trim = true;
        }
    }
    if (trim) malloc_trim(0);
}

size_t budget_in_use() {
    std::lock_guard<std::mutex> lock(g_budget_mutex);
    return g_in_use;
}
