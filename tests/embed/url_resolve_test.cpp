// Reference resolution against a document's URL, compared with the URLs
// that Python's urllib.parse.urljoin makes of the same base and reference
// (data/urljoin_cases.txt, written by make_urljoin_cases.py).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/url_resolve.h"
#include "tests/embed/embed_test_support.h"

namespace {

using embedtest::UrlCase;

TEST(UrlResolve, EqualsPythonUrljoinForEveryCase) {
    const std::vector<UrlCase> cases = embedtest::UrljoinCases();
    ASSERT_GT(cases.size(), 100u);
    for (const UrlCase& c : cases) {
        EXPECT_EQ(host::ResolveUrlReference(c.base, c.reference), c.expected)
            << "base " << c.base << " reference " << c.reference;
    }
}

TEST(UrlResolve, DotSegmentsNeverClimbAboveTheRoot) {
    EXPECT_EQ(host::ResolveUrlReference("file:///home/u/page.html", "../../../../../etc/x.mp3"),
              "file:///etc/x.mp3");
    EXPECT_EQ(host::ResolveUrlReference("sim:pages/page.html", "../../x.mp3"), "sim:/x.mp3");
}

TEST(UrlResolve, WholeUrlsAreTakenAsWritten) {
    EXPECT_EQ(host::ResolveUrlReference("http://a/b/c", "//h/x/../y"), "http://h/x/../y");
    EXPECT_EQ(host::ResolveUrlReference("http://a/b/c", "ftp://h/./y"), "ftp://h/./y");
}

TEST(UrlResolve, RootlessBasesMergeLikeOthers) {
    // A rootless base (no authority) merges like any other path.
    EXPECT_EQ(host::ResolveUrlReference("sim:pages/page.html", "movie.mp3"), "sim:pages/movie.mp3");
    EXPECT_EQ(host::ResolveUrlReference("sim:pages/page.html", "/movie.mp3"), "sim:/movie.mp3");
    EXPECT_EQ(host::ResolveUrlReference("sim:pages/page.html", "#frag"), "sim:pages/page.html#frag");
}

}  // namespace
