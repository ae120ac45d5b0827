// MovieOpenWithProperties: the framework's import driver. It resolves the
// data location, picks a movie importer by the reference's MIME extension or
// by each importer's validation, runs the import and, unless the caller takes
// a movie that is still loading, idles the importer until it completes.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "host/component_registry.h"
#include "host/data_decompressors.h"
#include "host/data_handlers.h"
#include "host/import_driver.h"
#include "host/movie_model_internal.h"
#include "host/xml_parser.h"
#include "platform/memory.h"

namespace host {
namespace {

// Idle rounds in a row in which neither the importer nor the data moves
// before the driver gives up on an import.
constexpr int kMaxStalledIdles = 1000;

// Set by PickImporter as soon as an importer is taken, before its import runs. It therefore also
// names an importer whose import failed, and keeps its value when a later open finds none.
Component g_lastImporter = Component::None;

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char above 127 may be.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The bytes of the reference before its extensions.
Size OwnSize(Handle ref, OSType type) {
    // A handle reference starts with the handle value itself, and a null reference has no bytes of
    // its own. Other types are read as a C string whose terminator counts: "abc" and its NUL give
    // 4. Without a NUL the whole handle is the reference.
    const Size total = HandleGetSize(ref);
    if (type == kDataRefHandle) return std::min<Size>(total, static_cast<Size>(sizeof(Handle)));
    if (type == kDataRefNull) return 0;
    const void* nul = std::memchr(*ref, 0, static_cast<size_t>(total));
    return nul == nullptr ? total : static_cast<Size>(static_cast<const uint8_t*>(nul) - *ref + 1);
}

// Compares the type with the importer's list, a run of NUL-terminated names. The mime argument
// must already be in lower case, since only the list's names are lowered here. A last name without
// its NUL is never compared. The list handle is freed here.
bool ImporterClaimsMime(ComponentInstance importer, const std::string& mime) {
    Handle list = nullptr;
    if (MovieImporterGetMimeTypes(importer, &list) != 0 || list == nullptr) return false;
    bool found = false;
    const Size size = HandleGetSize(list);
    std::string name;
    for (Size i = 0; i < size && !found; ++i) {
        const char c = static_cast<char>((*list)[i]);
        if (c == 0) {
            found = Lower(name) == mime;
            name.clear();
        } else {
            name.push_back(c);
        }
    }
    HandleFree(list);
    return found;
}

// Opens the importer that takes the data, or None.
ComponentInstance PickImporter(Handle ref, OSType type, OSErr* outError) {
    *outError = 0;
    char mime[256];
    const bool haveMime = DataRefFindMimeExtension(ref, OwnSize(ref, type), mime, sizeof mime) && mime[0] != 0;
    const ComponentDescription wanted{kMovieImporterType, 0, 0, 0, 0};
    // Only ErrDataNotAvailable reaches the caller, and only when it was the last validation error
    // noted. Every other outcome without an importer is reported as ErrNothingImported.
    OSErr lastValidation = 0;
    // Pass 0 goes by MIME type, pass 1 by validation. A claim on the type thus wins over an
    // importer that would validate the data but comes earlier in the registry. Without a type the
    // search starts at pass 1; with a type that nobody claims it goes on to it.
    for (int pass = haveMime ? 0 : 1; pass < 2; ++pass) {
        for (Component c = ComponentFindNext(Component::None, &wanted); c != Component::None;
             c = ComponentFindNext(c, &wanted)) {
            ComponentInstance importer = ComponentInstance::None;
            if (ComponentOpen(c, &importer) != 0) continue;
            bool take = false;
            if (pass == 0) {
                take = ImporterClaimsMime(importer, Lower(mime));
            } else {
                uint8_t verdict = 0;
                const ComponentResult r = MovieImporterValidateDataRef(importer, ref, type, &verdict);
                if (r == 0) {
                    take = verdict != 0;
                } else if (r != ErrUnimplementedSelector) {
                    // An importer without a validation selector is merely passed over; its answer
                    // must not hide a real error from another one.
                    lastValidation = static_cast<OSErr>(r);
                }
            }
            if (take) {
                // The instance taken stays open and belongs to the caller. The ones turned down
                // are closed before the next is tried.
                g_lastImporter = c;
                return importer;
            }
            ComponentClose(importer);
        }
    }
    *outError = lastValidation == ErrDataNotAvailable ? lastValidation : ErrNothingImported;
    return ComponentInstance::None;
}

// An importer that cannot tell its load state counts as playable, so the movie is not shown as
// complete while its import still runs.
void UpdateLoadState(Movie movie, ComponentInstance importer) {
    int32_t state = kLoadStateComplete;
    if (MovieImporterGetLoadState(importer, &state) != 0) state = kLoadStatePlayable;
    MovieSetLoadState(movie, state);
}

// Declared ahead because IdleOnce and TaskNestedImports call each other.
bool IdleOnce(Movie movie, ComponentInstance importer, int* stalled, ComponentResult* outResult);

// The imports that an import started into the same movie (a document that
// names a movie) get their time first, once a step, so that the outer one
// sees them move on.
bool g_taskingNested = false;
// Stall counts outlive a single call here, because each nested import gets just one step per call.
// An entry goes when its import ends.
std::map<ComponentInstance, int> g_nestedStalls;
void TaskNestedImports(Movie movie, ComponentInstance outer) {
    // The IdleOnce calls below come back to this function. The flag stops them here, so one outer
    // step gives each nested import one step and the recursion ends.
    if (g_taskingNested) return;
    MovieObject* m = FindMovie(movie);
    if (m == nullptr) return;
    g_taskingNested = true;
    // A copy, because finished importers are erased from the movie's list during the loop.
    const std::vector<ComponentInstance> importers = m->importers;
    for (ComponentInstance importer : importers) {
        if (importer == outer) continue;
        // Idling runs importer code that may change or dispose of the movie, so the object is
        // looked up again and the importer must still be in its list before it is used.
        m = FindMovie(movie);
        if (m == nullptr) break;
        if (std::find(m->importers.begin(), m->importers.end(), importer) == m->importers.end()) continue;
        ComponentResult r = 0;
        if (!IdleOnce(movie, importer, &g_nestedStalls[importer], &r)) continue;
        g_nestedStalls.erase(importer);
        m = FindMovie(movie);
        if (m == nullptr) break;
        // Taken off the list before it is closed, so the list does not keep a closed instance.
        m->importers.erase(std::remove(m->importers.begin(), m->importers.end(), importer), m->importers.end());
        ComponentClose(importer);
        MovieSetLoadState(movie, r == 0 ? kLoadStateComplete : kLoadStateError);
    }
    g_taskingNested = false;
}

// Opens now in progress, one inside the other: an import may itself open a movie and come back
// through MovieOpenWithProperties.
int g_openDepth = 0;

// One idle step: time for the data handlers and the nested imports, then
// for the importer. Answers whether the import has ended, with its result
// in *outResult.
bool IdleOnce(Movie movie, ComponentInstance importer, int* stalled, ComponentResult* outResult) {
    // Data handlers run first, so that data arriving in this round is there when the importer
    // idles. The arrival also counts as movement below.
    const bool arrived = GiveTimeToDataHandlers();
    TaskNestedImports(movie, importer);
    uint32_t outFlags = 0;
    // Taken after the nested imports have run, so only growth during the importer's own idle shows
    // as a changed duration.
    const TimeValue before = MovieGetDuration(movie);
    const ComponentResult r = MovieImporterIdle(importer, 0, &outFlags);
    *outResult = 0;
    // The complete flag is tested before the result, so an import may end with an error of its
    // own, and even ErrDataNotAvailable is final here.
    if ((outFlags & kImportOutComplete) != 0) {
        *outResult = r;
        return true;
    }
    // ErrDataNotAvailable without the flag only means waiting; any other error ends the import.
    if (r != 0 && r != ErrDataNotAvailable) {
        *outResult = r;
        return true;
    }
    // Here r is either 0 or ErrDataNotAvailable, so only waiting rounds with no arrival and an
    // unchanged duration count as stalled. One moving round after 999 stalled ones sets the count
    // back to 0.
    const bool moved = arrived || r == 0 || MovieGetDuration(movie) != before;
    *stalled = moved ? 0 : *stalled + 1;
    if (*stalled >= kMaxStalledIdles) {
        *outResult = ErrDataNotAvailable;
        return true;
    }
    // Reached only while the import goes on. Whoever sees it end sets the final load state.
    UpdateLoadState(movie, importer);
    return false;
}

}  // namespace

// Runs at every open, and twice for OpenMovieFile, which also goes through OpenMovieDataRef. Each
// registration must therefore bear being repeated.
void RegisterMovieServices() {
    RegisterDataHandlers();
    RegisterDataDecompressors();
    RegisterXmlParser();
}

Component LastMovieImporter() { return g_lastImporter; }

OSErr OpenMovieDataRef(Handle dataRef, OSType dataRefType, const std::string& mimeType, bool allowIdle,
                       Movie* outMovie) {
    RegisterMovieServices();
    if (!mimeType.empty()) {
        // The type travels on the reference itself, where PickImporter looks for it, so the
        // caller's handle is changed. On failure *outMovie is left untouched.
        if (OSErr e = DataRefAppendMimeExtension(dataRef, mimeType.c_str()); e != 0) return e;
    }
    const MovieDataRefValue where{dataRefType, dataRef};
    const uint8_t idle = allowIdle ? 1 : 0;
    // The sizes must match what MovieOpenWithProperties tests for, as a property of another size
    // is skipped without an error. The values point at locals, which last for the call.
    const MovieProperty properties[] = {
        {kMoviePropertyDataLocation, kMoviePropertyDataRef, sizeof where, &where, 0},
        {kMoviePropertyInstantiation, kMoviePropertyAllowIdle, 1, &idle, 0},
    };
    *outMovie = Movie::None;
    return MovieOpenWithProperties(2, properties, 0, 0, outMovie);
}

OSErr OpenMovieFile(const std::string& path, bool allowIdle, Movie* outMovie) {
    RegisterMovieServices();
    const FileSpec file{path.c_str()};
    Handle alias = nullptr;
    if (OSErr e = AliasFromFileSpec(&file, &alias); e != 0) return e;
    // Markup pages say nothing about their format in their first bytes, so
    // their name tells: the framework passes them on with their MIME type.
    std::string name = Lower(path);
    // Only the lowered copy is tested, so "INDEX.HTM" counts as a page, while the alias is made
    // from the path as given.
    const bool page = name.ends_with(".html") || name.ends_with(".htm");
    const OSErr e = OpenMovieDataRef(alias, kDataRefAlias, page ? "text/html" : "", allowIdle, outMovie);
    HandleFree(alias);
    return e;
}

}  // namespace host

using namespace host;

namespace {
OSErr OpenWithImporter(const MovieDataRefValue* where, bool allowIdle, bool activeGiven, bool active,
                       Movie* inOutMovie);
}  // namespace

// Collects the properties it knows and skips those with another class, id or size or a null value.
// On entry *inOutMovie is either Movie::None, which asks for a new movie, or an existing movie to
// import into.
OSErr MovieOpenWithProperties(int32_t count, const MovieProperty* properties, int32_t, int32_t,
                              Movie* inOutMovie) {
    if (inOutMovie == nullptr || count < 0 || (count > 0 && properties == nullptr)) return ErrBadParameter;
    const MovieDataRefValue* where = nullptr;
    bool allowIdle = false;
    bool activeGiven = false;
    bool active = true;
    for (int32_t i = 0; i < count; ++i) {
        const MovieProperty& p = properties[i];
        if (p.propertyClass == kMoviePropertyDataLocation && p.propertyId == kMoviePropertyDataRef &&
            p.size == static_cast<Size>(sizeof(MovieDataRefValue)) && p.value != nullptr) {
            where = static_cast<const MovieDataRefValue*>(p.value);
        } else if (p.propertyClass == kMoviePropertyInstantiation &&
                   (p.propertyId == kMoviePropertyAllowIdle || p.propertyId == kMoviePropertyAsyncOk ||
                    p.propertyId == kMoviePropertyIdleImportOk) &&
                   p.size == 1 && p.value != nullptr) {
            // Three properties share this switch, and one that is set is enough: a later zero does
            // not clear it. For the active property below, the last value wins.
            allowIdle = allowIdle || *static_cast<const uint8_t*>(p.value) != 0;
        } else if (p.propertyClass == kMoviePropertyClassMovie && p.propertyId == kMoviePropertyActive &&
                   p.size == 1 && p.value != nullptr) {
            active = *static_cast<const uint8_t*>(p.value) != 0;
            activeGiven = true;
        }
    }
    if (where == nullptr || where->dataRef == nullptr || *where->dataRef == nullptr) return ErrBadParameter;
    // Bounds documents that name movies which name further movies, even themselves. The count is
    // raised only after this test and lowered again after success and failure alike.
    if (g_openDepth >= kMaxNestedMovieOpens) return ErrMovieNestedTooDeep;
    ++g_openDepth;
    const OSErr e = OpenWithImporter(where, allowIdle, activeGiven, active, inOutMovie);
    --g_openDepth;
    return e;
}

namespace {

// Owns the importer from PickImporter on. It is closed here on every path but one: an import left
// idling passes it to the movie's list.
OSErr OpenWithImporter(const MovieDataRefValue* where, bool allowIdle, bool activeGiven, bool active,
                       Movie* inOutMovie) {

    OSErr e = 0;
    ComponentInstance importer = PickImporter(where->dataRef, where->dataRefType, &e);
    if (importer == ComponentInstance::None) return e;
    // Only a movie made here is disposed of on failure; one passed in stays with the caller, along
    // with whatever was imported so far.
    const bool madeMovie = *inOutMovie == Movie::None;
    Movie movie = madeMovie ? MovieNew() : *inOutMovie;
    if (movie == Movie::None) {
        ComponentClose(importer);
        return MovieLastError();
    }
    if (activeGiven) MovieSetActive(movie, active);
    Track track = Track::None;
    TimeValue duration = 0;
    uint32_t outFlags = 0;
    // Idling is offered to the importer whatever allowIdle says. If the caller does not want a
    // loading movie, the loop below does the idling for it.
    ComponentResult r = MovieImporterFromDataRef(importer, where->dataRef, where->dataRefType, movie, Track::None,
                                                 &track, 0, &duration, kImportInIdleAllowed, &outFlags);
    if (r == 0 && (outFlags & kImportOutNeedsIdle) != 0) {
        UpdateLoadState(movie, importer);
        if (allowIdle) {
            // From here the list holds the open importer, and MovieTaskImports, or
            // TaskNestedImports during another import's step, closes it when it ends.
            FindMovie(movie)->importers.push_back(importer);
            *inOutMovie = movie;
            return 0;
        }
        int stalled = 0;
        // The work is all in the condition. The loop ends on completion, on an error or at the
        // stall limit, and r then holds the result.
        while (!IdleOnce(movie, importer, &stalled, &r)) {
        }
    }
    ComponentClose(importer);
    if (r != 0) {
        if (madeMovie) MovieDispose(movie);
        return static_cast<OSErr>(r);
    }
    MovieSetLoadState(movie, kLoadStateComplete);
    *inOutMovie = movie;
    return 0;
}

}  // namespace

// Gives each pending import of the movie one idle step and answers whether any remain. An unknown
// movie, or one disposed of meanwhile, gives false.
bool MovieTaskImports(Movie movie) {
    MovieObject* m = FindMovie(movie);
    if (m == nullptr) return false;
    // A copy, since finished importers are erased from the movie's own list inside the loop.
    std::vector<ComponentInstance> importers = m->importers;
    for (ComponentInstance importer : importers) {
        int stalled = 0;
        ComponentResult r = 0;
        if (!IdleOnce(movie, importer, &stalled, &r)) continue;
        // Looked up afresh, because the movie may have gone during the idle step.
        m = FindMovie(movie);
        if (m == nullptr) return false;
        m->importers.erase(std::remove(m->importers.begin(), m->importers.end(), importer), m->importers.end());
        ComponentClose(importer);
        if (m->importers.empty()) MovieSetLoadState(movie, kLoadStateComplete);
    }
    m = FindMovie(movie);
    return m != nullptr && !m->importers.empty();
}
