// vmk import: a file opened as a movie through the framework's import
// driver (the importer is picked by validation), described as text: its
// tracks, their media and sound descriptions, user data and metadata.
//   vmk import FILE
#include <cstdio>

#include "host/import_driver.h"
#include "platform/movie_import.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/movie_report.h"

namespace vmk {

int RunImport(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) {
        return Complain("import", kExitUsage, args.empty() ? "no input file" : "give one input file and nothing else");
    }
    Movie movie = Movie::None;
    const OSErr e = host::OpenMovieFile(args[0], false, &movie);
    if (e == ErrNothingImported) return Complain("import", kExitFailure, args[0] + ": no importer takes this file");
    if (e != 0) return Complain("import", kExitFailure, args[0] + ": " + ResultText(e));
    const std::string text = DescribeMovie(movie);
    std::fwrite(text.data(), 1, text.size(), stdout);
    MovieDispose(movie);
    return 0;
}

}  // namespace vmk
