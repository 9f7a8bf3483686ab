// Headless Chromium driven over its DevTools pipe: pages opened, expressions evaluated in them, screenshots
// taken. One fresh profile folder per browser, every wait bounded, the process ended with the object.
#pragma once
#include <string>
#include <vector>

class Browser {
public:
    Browser() = default;
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Starts Debian's chromium; false with the reason (for example that it is not installed).
    bool start(std::string* error);
    // Opens the URL in the page (one page per browser) and waits until it has loaded.
    bool open(const std::string& url);
    // Evaluates the expression in the page (awaiting a promise) and gives its value as text: a string as it
    // is, anything else as JSON; "" with error set when it throws.
    std::string eval(const std::string& expression, bool* error = nullptr);
    // Waits (bounded) until the expression gives "true", for example after a form is sent.
    bool wait_for(const std::string& expression);
    // The viewport's width in CSS pixels (1200 at start); narrow widths are shown as a phone shows them.
    bool set_width(int width);
    // The page as a PNG file at path, the whole height of its content.
    bool screenshot(const std::string& path);
    // One DevTools command to the page (input events, emulation, scripts for new documents): its result as
    // JSON text, "" on an error or a time-out.
    std::string command(const std::string& method, const std::string& params) { return call(method, params); }
    // Every event the browser reported so far (one JSON text each), for example dialogs opened.
    const std::vector<std::string>& events() const { return events_; }

private:
    // One command and its answer (the "result" object as JSON text); "" on an error or a time-out.
    std::string call(const std::string& method, const std::string& params, bool to_page = true);
    bool read_message(std::string* message, int timeout_ms);

    int pid_ = -1;
    int to_browser_ = -1;
    int from_browser_ = -1;
    int next_id_ = 1;
    int width_ = 1200;
    std::string profile_;
    std::string session_;
    std::string pending_;
    std::vector<std::string> events_;
};

// The value of the string field key in a JSON text (the first one), unescaped; "" when there is none.
std::string json_string_field(const std::string& json, const std::string& key);
// A JSON string literal of the text.
std::string json_quote(const std::string& text);
// The bytes of a base64 text (characters outside the alphabet are skipped).
std::string base64_decode(const std::string& text);
