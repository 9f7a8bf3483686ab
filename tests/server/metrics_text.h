// The metrics of a test server's operator listener: fetched, read by the Prometheus client's own parser, and
// looked up by sample.
#pragma once
#include <map>
#include <string>

// The text /metrics answers on 127.0.0.1:port, or empty.
std::string metrics_of(int port);
// Every sample ("name{labels}" as written) with its value; false with the parser's complaint when the text is
// not valid exposition.
bool parse_metrics(const std::string& text, std::map<std::string, double>* samples, std::string* problem);
