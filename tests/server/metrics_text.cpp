// Fetches the metrics of a test server and reads them with the Prometheus client's own parser (Debian's
// python3-prometheus-client, through check_metrics.py beside this file).
#include "metrics_text.h"

#include "net/http/http.h"

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

std::string metrics_of(int port) {
    int status = 0, length = 0;
    char* body = http_get(("http://127.0.0.1:" + std::to_string(port) + "/metrics").c_str(), &status, &length);
    std::string text = body && status == 200 ? std::string(body, (size_t)length) : "";
    free(body);
    return text;
}

bool parse_metrics(const std::string& text, std::map<std::string, double>* samples, std::string* problem) {
    char path[] = "/tmp/zubrik-metrics-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, text.data(), text.size()) != (ssize_t)text.size()) {
        if (fd >= 0) close(fd);
        *problem = "cannot write a temporary file";
        return false;
    }
    close(fd);
    // Debian's interpreter, where Debian's Python packages are installed.
    std::string command = std::string("/usr/bin/python3 ") + ZUBRIK_SOURCE_DIR + "/tests/server/check_metrics.py " + path;
    FILE* out = popen(command.c_str(), "r");
    std::string output;
    char line[4096];
    while (out && std::fgets(line, sizeof line, out)) {
        output += line;
        std::string l = line;
        size_t space = l.rfind(' ');
        if (space != std::string::npos) (*samples)[l.substr(0, space)] = std::atof(l.c_str() + space + 1);
    }
    int status = out ? pclose(out) : -1;
    unlink(path);
    if (status != 0) *problem = output.empty() ? "check_metrics.py did not run" : output;
    return status == 0;
}
