# Checks that a file is an Atom feed (RFC 4287) as readers rely on it, with Python's own XML parser: the feed
# element with its id, title, updated and self link; every entry with id, title, updated, an author's name,
# a link to its page and the preview picture as a PNG enclosure; dates in RFC 3339. Exit status 1 and a line
# on what is wrong otherwise.
import re
import sys
import xml.etree.ElementTree as ET

ATOM = "{http://www.w3.org/2005/Atom}"
DATE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:\d\d)$")


def fail(message):
    print(message)
    sys.exit(1)


def one(element, name, where):
    found = element.findall(ATOM + name)
    if len(found) != 1:
        fail(f"{where} has {len(found)} <{name}> elements, not one")
    return found[0]


def check_common(element, where):
    for name in ("id", "title", "updated"):
        if not (one(element, name, where).text or "").strip():
            fail(f"{where}: <{name}> is empty")
    if not DATE.match(one(element, "updated", where).text):
        fail(f"{where}: <updated> is not an RFC 3339 date")


feed = ET.parse(sys.argv[1]).getroot()
if feed.tag != ATOM + "feed":
    fail(f"the root element is {feed.tag}")
check_common(feed, "the feed")
links = {l.get("rel", "alternate"): l for l in feed.findall(ATOM + "link")}
if "self" not in links or links["self"].get("type") != "application/atom+xml":
    fail("the feed has no self link of the Atom type")
entries = feed.findall(ATOM + "entry")
if not entries:
    fail("the feed has no entries")
for index, entry in enumerate(entries):
    where = f"entry {index}"
    check_common(entry, where)
    author = one(entry, "author", where)
    if not (one(author, "name", where + "'s author").text or "").strip():
        fail(f"{where} has no author's name")
    rels = {}
    for link in entry.findall(ATOM + "link"):
        rels.setdefault(link.get("rel", "alternate"), []).append(link)
    if "alternate" not in rels or not rels["alternate"][0].get("href", "").startswith("http"):
        fail(f"{where} has no absolute link to its page")
    pictures = [l for l in rels.get("enclosure", []) if l.get("type") == "image/png"]
    if not pictures or not pictures[0].get("href", "").endswith(".png"):
        fail(f"{where} has no PNG preview")
    content = one(entry, "content", where)
    if content.get("type") != "html" or "<img" not in (content.text or ""):
        fail(f"{where}'s content shows no picture")
print(f"ok: {len(entries)} entries")
