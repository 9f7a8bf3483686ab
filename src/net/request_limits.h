// The bounds each server request is made with: the largest answer and the deadline of its row in the table of
// requests, and for the long ones a check that the person has cancelled (Escape or the window's close).
#pragma once
#include "net/http/http.h"
#include "protocol/requests.h"

// The limits of the request's row; cancellable requests also stop when the person cancels while they wait.
HttpLimits request_limits(RequestId id, bool cancellable = false);
