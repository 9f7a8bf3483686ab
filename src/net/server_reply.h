// What the answer to a server request means: accepted, or the problem to put before the person at the screen
// (a sentence that says what happened and what to do), kept apart from any screen so that a program without one can use it.
#pragma once

constexpr int PROBLEM_TEXT_SIZE = 1024;   // a sentence around the longest server address

struct ServerProblem {
    int code;                       // the status of the request, or 0 when the server refused in its own words
    char text[PROBLEM_TEXT_SIZE];   // NUL-terminated
};

// Sets the problem to code and text (cut to fit); a null text reads as empty.
void problem_set(ServerProblem* problem, int code, const char* text);
// The problem of a request that ended with this status (code = status): a sentence that says what happened
// and what to do. An engine status (600..605) names the server and the system's reason for the request
// collected last; a status the server sent keeps its status text with the code behind it.
void problem_from_status(ServerProblem* problem, int status);
// The same for a request to another address than the Simulation Server's (the update download).
void problem_for_url(ServerProblem* problem, int status, const char* url);

// The problem of an answer other than 200: for 429 (a limit of the server) and 503 (the server busy) whose
// body is a sentence, that sentence as the server wrote it (code = status); otherwise as problem_from_status.
void problem_from_answer(ServerProblem* problem, int status, const char* body, int length);

// How every changing request to the server is answered: a status other than 200 is a problem as
// problem_from_answer makes it, a 200
// body not beginning with "OK" is the server's refusal and kept as it stands. Accepted otherwise,
// with *rest the text behind "OK" and its separator, or null when the body ends at "OK" or there is no body.
// The problem is written only when the answer is not accepted.
bool server_answer_accepted(int status, const char* body, int length, const char** rest, ServerProblem* problem);
