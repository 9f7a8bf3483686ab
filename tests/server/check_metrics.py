#!/usr/bin/python3
# Reads a metrics text (file named on the command line) with the Prometheus client's own parser and prints
# each sample as NAME{LABEL="VALUE",...} VALUE, labels in the order written; exit status 1 and the parser's
# complaint when the text is not valid exposition.
import sys

from prometheus_client.parser import text_string_to_metric_families


def label_text(labels):
    if not labels:
        return ""
    escaped = ('%s="%s"' % (k, v.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n"))
               for k, v in labels.items())
    return "{" + ",".join(escaped) + "}"


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    try:
        samples = [(s.name + label_text(s.labels), s.value)
                   for family in text_string_to_metric_families(text) for s in family.samples]
    except Exception as error:  # the parser raises ValueError and others for malformed text
        print("not valid exposition: %s" % error)
        return 1
    for key, value in samples:
        print("%s %r" % (key, value))
    return 0


if __name__ == "__main__":
    sys.exit(main())
