// vmk import and vmk convert on pages: the movie a page names, described
// with the settings the page gives it, and its sound converted exactly as
// the movie's own file converts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "tests/embed/embed_test_support.h"

namespace {

using namespace embedtest;

// Runs the command-line tool as a separate process on pages written to a per-test temporary
// directory, then judges it by exit code, captured output and written files. Each test first puts
// the page and its media into the directory, then calls the run helper, then reads the captured
// streams back. Every run overwrites both captures, so they describe the latest run only.
class VmkPage : public ::testing::Test {
protected:
    // Splices the arguments into a shell command unescaped, so callers put their own single quotes
    // around paths. Returns the tool's exit code, or -1 when the shell did not exit normally.
    int Run(const std::string& arguments) {
        const std::string command = std::string("VMK_LIBRARY='") + VMK_LIBRARY_PATH + "' '" + VMK_TOOL + "' " +
                                    arguments + " >'" + dir_.path() + "/stdout.txt' 2>'" + dir_.path() +
                                    "/stderr.txt'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Text(const std::string& name) const {
        const auto bytes = ReadFile(dir_.path() + "/" + name);
        return std::string(bytes.begin(), bytes.end());
    }
    TempDir dir_;
};

TEST_F(VmkPage, ImportDescribesTheNamedMovieWithThePageSettings) {
    dir_.CopySample("tone-22k-mono-mpeg2.mp3", "media/tone.mp3");
    const std::string page = dir_.Write(
        "page.html",
        "<html><body><p>Listen:</p>\n<embed src=\"media/tone.mp3\" autoplay=true controller=false volume=40 "
        "loop=palindrome fullscreen=half kioskmode=true href=\"more.html\" request=\"id=7\"></body></html>\n");
    ASSERT_EQ(Run("import '" + page + "'"), 0) << Text("stderr.txt");
    const std::string out = Text("stdout.txt");
    // The volume is a fraction of 256: 40 percent of it is 102.4, expected as 102. The four 'ctyp'
    // bytes are the ASCII letters of "none". The relative href is expected resolved against the
    // page's own directory.
    for (const std::string& line : std::vector<std::string>{
             "track 1: sound 'soun', enabled",
             "user data 'play': 01\n",
             "user data 'ctyp': 6E 6F 6E 65\n",
             "user data 'LOOP': 00 00 00 01\n",
             "user data 'ptv ': 00 02 00 00 00 00 00 01\n",
             "user data 'href': \"file://" + dir_.path() + "/more.html\"\n",
             "movie volume 102, preferred volume 102\n",
             "flag property 'nsav': 1\n",
             "base data reference 'alis': " + dir_.path() + "/page.html\n",
             "fetch requests: request=\"id=7\" \n",
         }) {
        EXPECT_NE(out.find(line), std::string::npos) << line << "\nin\n" << out;
    }
}

TEST_F(VmkPage, ConvertWritesTheSoundOfTheNamedMovie) {
    const std::string movie = dir_.CopySample("sweep-44k-stereo-cbr128.mp3", "sweep.mp3");
    const std::string page = dir_.Write("page.htm", "<embed WIDTH=0 src=sweep.mp3>");
    ASSERT_EQ(Run("convert --quiet '" + page + "' -o '" + dir_.path() + "/page.wav'"), 0) << Text("stderr.txt");
    ASSERT_EQ(Run("convert --quiet '" + movie + "' -o '" + dir_.path() + "/file.wav'"), 0) << Text("stderr.txt");
    const auto fromPage = ReadFile(dir_.path() + "/page.wav");
    // The size floor keeps two empty or header-only outputs from passing as equal.
    EXPECT_GT(fromPage.size(), 100000u);
    EXPECT_EQ(fromPage, ReadFile(dir_.path() + "/file.wav"));
}

TEST_F(VmkPage, APageWithoutAMovieIsAClearError) {
    const std::string page = dir_.Write("empty.html", "<html><body>nothing</body></html>");
    // Both the exit code and the message matter here: the error text has to carry the file name
    // and the result number.
    EXPECT_EQ(Run("import '" + page + "'"), 1);
    EXPECT_NE(Text("stderr.txt").find("empty.html"), std::string::npos);
    EXPECT_NE(Text("stderr.txt").find("-2010"), std::string::npos) << Text("stderr.txt");
}

}  // namespace
