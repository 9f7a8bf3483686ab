// The metrics of a test server's operator listener: fetched, parsed strictly as Prometheus text exposition,
// and looked up by sample.
#pragma once
#include <map>
#include <string>

// The text /metrics answers on 127.0.0.1:port, or empty.
std::string metrics_of(int port);
// Every sample ("name{labels}" as written) with its value; false with the reason when a line breaks the
// format (HELP and TYPE before a family's samples, a known type, label syntax, a number, one value a sample).
bool parse_metrics(const std::string& text, std::map<std::string, double>* samples, std::string* problem);
