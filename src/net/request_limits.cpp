// The bounds of server requests from their rows, and the person's cancel while one waits.
#include "net/request_limits.h"
#include "platform/platform.h"

HttpLimits request_limits(RequestId id, bool cancellable) {
    const RequestRow& row = request_row(id);
    HttpLimits limits;
    limits.answer_max = row.answer_max;
    limits.deadline_seconds = row.deadline_seconds;
    if (cancellable) limits.cancelled = cancel_pending;
    return limits;
}
