#!/usr/bin/env python3
"""Writes data/urljoin_cases.txt: base, reference and the URL that Python's
urllib.parse.urljoin makes of them, one case a line, tab-separated. The
bases are of schemes urljoin resolves relative references in; the
references (never empty: an empty value names nothing) cover the normal and abnormal examples of RFC 3986 section 5.4
and cases of documents that name movies."""
import os
from urllib.parse import urljoin

BASES = [
    "http://a/b/c/d;p?q",
    "http://example.com/pages/index.html",
    "http://example.com/pages/index.html?lang=en#top",
    "http://example.com",
    "https://host:8080/dir/sub/page.htm",
    "file:///home/user/site/page.html",
]
REFERENCES = [
    "g:h", "g", "./g", "g/", "/g", "//g", "?y", "g?y", "#s", "g#s", "g?y#s", ";x", "g;x", "g;x?y#s",
    ".", "./", "..", "../", "../g", "../..", "../../", "../../g",
    "../../../g", "../../../../g", "/./g", "/../g", "g.", ".g", "g..", "..g",
    "./../g", "./g/.", "g/./h", "g/../h", "g;x=1/./y", "g;x=1/../y",
    "g?y/./x", "g?y/../x", "g#s/./x", "g#s/../x",
    "movie.mp3", "media/movie.mp3", "../media/movie.mp3", "/media/movie.mp3",
    "movie.mp3?start=10", "movie.mp3#t=5", "?only=query", "//other.host/movie.mp3",
    "http://cdn.example.net/a/../b/movie.mp3", "https://x/y?z#w", "file:///tmp/movie.mp3",
    "next%20page.html", "a b/c.mp3", "../../../../../../etc/movie.mp3",
]

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "data", "urljoin_cases.txt"), "w", encoding="utf-8") as out:
    for base in BASES:
        for ref in REFERENCES:
            out.write(f"{base}\t{ref}\t{urljoin(base, ref)}\n")
