// Reads the multipart/form-data bodies the Zubrik client sends: "--B" lines, part headers, the data bytes
// unaltered, and the closing "--B--".
#pragma once
#include <string>
#include <vector>

struct FormPart {
    std::string name;      // the form field name
    std::string filename;  // empty when the part has none
    std::string data;
};

constexpr size_t FORM_PARTS_MAX = 8;

// The boundary from a Content-type value "multipart/form-data, boundary=B" (a ';' is accepted in place of
// the comma, and a quoted boundary too); false when the value is not of that form.
bool multipart_boundary_of(const char* content_type, std::string* boundary);
// Splits the body into its parts in order; false for a body that does not follow the layout, a part
// without a name, a field name given twice, or more than FORM_PARTS_MAX parts.
bool multipart_parse(const std::string& body, const std::string& boundary, std::vector<FormPart>* parts);
