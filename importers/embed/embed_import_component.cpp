// The Embed importer's request table and its requests: open and close, the
// file and handle imports over the data-reference import, the MIME list,
// idle and the load state.
#include "frame/frame_values.h"
#include "importers/embed/embed_import.h"
#include "platform/memory.h"

namespace embed {
namespace {

using namespace frame;
using State = EmbedImporterState;

// Imports a small document that names another movie. The handle and file requests wrap their input
// in a data reference and send it back through the component itself, so all three import requests
// meet in ImportDataRef. That one parses the document, checks the source it names, opens it with
// the caller's movie as target and copies the document's settings onto the result. If the movie is
// not playable yet and the caller allows idling, ImportIdle does the copying later. The state
// block made at open carries the movie and settings between these calls.
constexpr OSType kCacheClass = FourCharCode("cach");
constexpr OSType kPersistent = FourCharCode("pers");
constexpr OSType kUserInput = FourCharCode("uinp");

ComponentResult ImportOpen(void*, ComponentInstance self) {
    // The block must start zeroed: EmbedReleaseImport reads its handle fields on close and at the
    // start of the first import, before anything has been stored in them.
    auto* s = reinterpret_cast<State*>(PtrAllocClear(static_cast<Size>(sizeof(State))));
    if (s == nullptr) {
        const OSErr e = MemLastError();
        return e != 0 ? e : ErrOutOfMemory;
    }
    // Zero means that OpenSource turns kPersistent off, so the cleared value cannot serve as the
    // default.
    s->keepCached = 1;
    s->self = self;
    ComponentSetStorage(self, s);
    return 0;
}

ComponentResult ImportClose(State* s, ComponentInstance) {
    if (s == nullptr) return 0;
    // What the state points to goes first, since its handles cannot be reached once the block is
    // freed. The opened movie is not released here.
    EmbedReleaseImport(s);
    PtrFree(reinterpret_cast<Ptr>(s));
    return 0;
}

ComponentResult ImportVersion(void*) { return static_cast<ComponentResult>(kVersion); }

// Declared early because the request table names it, while its body needs kFrame, which is built
// from that table.
ComponentResult ImportCanDo(State* s, int16_t selector);

// A document read from the network may name only data that is also read
// from the network, never a local file; and the movie's context must allow
// the reference.
ComponentResult CheckSource(State* s, Movie movie) {
    OSErr refused = 0;
    if (!ContextAllowsDataRef(MovieGetContext(movie, 0), s->sourceRef, kDataRefUrl, &refused)) return refused;
    // The return value says whether a data handler answered at all, and outLocal holds the answer,
    // so the first must be tested before the second is used.
    auto isLocal = [](Handle ref, OSType type, bool* outLocal) {
        ComponentInstance h = ComponentInstance::None;
        if (DataHandlerOpenForDataRef(ref, type, nullptr, TimeBase::None, 0, &h) != 0) return false;
        uint32_t flags = 0;
        const bool answered = DataHandlerGetInfoFlags(h, &flags) == 0;
        ComponentClose(h);
        *outLocal = (flags & kDataHandlerInfoLocal) != 0;
        return answered;
    };
    // Refusal needs two answers: the document is not local and the source is. A document from a
    // web server that names a file on this machine gets ErrDataRefRefused; for a local document
    // the source is not even asked about.
    bool documentLocal = true, sourceLocal = false;
    if (isLocal(s->dataRef, s->dataRefType, &documentLocal) && !documentLocal &&
        isLocal(s->sourceRef, kDataRefUrl, &sourceLocal) && sourceLocal) {
        return ErrDataRefRefused;
    }
    return 0;
}

// Three properties are sent each time, idle import adds two and keepCached == 0 adds one, so the
// six slots are exactly enough (3 + 2 + 1). Another property needs a longer array.
ComponentResult OpenSource(State* s, Movie target, uint32_t inFlags) {
    const uint8_t one = 1, zero = 0;
    const uint8_t active = MovieIsActive(target) ? 1 : 0;
    const MovieDataRefValue where{kDataRefUrl, s->sourceRef};
    MovieProperty properties[6];
    int32_t count = 0;
    properties[count++] = {kMoviePropertyInstantiation, kUserInput, 1, &one, 0};
    properties[count++] = {kMoviePropertyClassMovie, kMoviePropertyActive, 1, &active, 0};
    properties[count++] = {kMoviePropertyDataLocation, kMoviePropertyDataRef, sizeof where, &where, 0};
    // Asynchronous opening is asked for only when the caller will idle. Without idling,
    // ImportDataRef copies the settings straight after the open and has no later step that could
    // wait.
    if ((inFlags & kImportInIdleAllowed) != 0) {
        properties[count++] = {kMoviePropertyInstantiation, kMoviePropertyAsyncOk, 1, &one, 0};
        properties[count++] = {kMoviePropertyInstantiation, kMoviePropertyIdleImportOk, 1, &one, 0};
    }
    if (s->keepCached == 0) properties[count++] = {kMoviePropertyInstantiation, kPersistent, 1, &zero, 0};
    // The call takes the movie by address, so it gets a copy. s->movie is set only on success and
    // otherwise stays None, which is how ImportIdle knows that nothing is being imported.
    Movie movie = target;
    if (OSErr e = MovieOpenWithProperties(count, properties, 0, 0, &movie); e != 0) return e;
    s->movie = movie;
    return 0;
}

// The order of steps matters: EmbedParse finds the sourceRef that CheckSource judges, and the
// check has to pass before OpenSource reads from it. The unnamed track and duration parameters are
// not filled in.
ComponentResult ImportDataRef(State* s, Handle dataRef, OSType type, Movie movie, Track, Track*, TimeValue,
                              TimeValue*, uint32_t inFlags, uint32_t* outFlags) {
    if (s == nullptr || (inFlags & kRefusedInFlags) != 0 || outFlags == nullptr) return ErrBadParameter;
    *outFlags = 0;
    if (dataRef == nullptr || *dataRef == nullptr) return ErrBadParameter;
    // Each import starts afresh: what an earlier import on this instance
    // left (its document, settings and movie) must not leak into this one.
    EmbedReleaseImport(s);
    // EmbedReleaseImport leaves these fields alone, so they are reset here. An earlier document's
    // cache attribute may have set keepCached to 0.
    s->movie = Movie::None;
    s->copying = 0;
    s->loopOff = 0;
    s->keepCached = 1;
    if (ComponentResult r = EmbedParse(s, dataRef, type); r != 0) return r;
    if (ComponentResult r = CheckSource(s, movie); r != 0) return r;
    if (ComponentResult r = OpenSource(s, movie, inFlags); r != 0) return r;
    s->copying = 1;
    // The settings wait for ImportIdle, and kImportOutNeedsIdle tells the caller so. A movie that
    // failed to load has a negative state, takes this path too and is reported by the first idle
    // call.
    if ((inFlags & kImportInIdleAllowed) != 0 && MovieGetLoadState(s->movie) < kLoadStatePlayable) {
        *outFlags |= kImportOutNeedsIdle;
        s->copying = 0;
        return 0;
    }
    const ComponentResult r = EmbedCopySettings(s);
    if (r == 0) s->copying = 0;
    return r;
}

// The temporary reference can be freed whatever the result, because EmbedParse keeps a duplicate
// of its own.
ComponentResult ImportFromHandle(State* s, Handle data, Movie movie, Track target, Track* outTrack, TimeValue time,
                                 TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    if (s == nullptr) return ErrBadParameter;
    Handle ref = nullptr;
    if (OSErr e = DataRefFromHandle(data, &ref); e != 0) return e;
    const ComponentResult r = MovieImporterLoadDataRef(s->self, ref, kDataRefHandle, movie, target, outTrack, time,
                                                       outDuration, inFlags, outFlags);
    HandleFree(ref);
    return r;
}

ComponentResult ImportFromFile(State* s, const FileSpec* file, Movie movie, Track target, Track* outTrack,
                               TimeValue time, TimeValue* outDuration, uint32_t inFlags, uint32_t* outFlags) {
    if (s == nullptr) return ErrBadParameter;
    Handle alias = nullptr;
    if (OSErr e = AliasFromFileSpec(file, &alias); e != 0) return e;
    const ComponentResult r = MovieImporterLoadDataRef(s->self, alias, kDataRefAlias, movie, target, outTrack,
                                                       time, outDuration, inFlags, outFlags);
    HandleFree(alias);
    return r;
}

ComponentResult ImportGetMimeTypes(State* s, Handle* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    return ComponentGetResource(s->self, FourCharCode("mime"), kMimeResourceId, out);
}

// Finishes an import that was left waiting. While the movie is still loading it returns 0 with no
// flags; kImportOutComplete is set when there is no movie, when loading failed and after the copy,
// even a failed one, so that the caller stops idling.
ComponentResult ImportIdle(State* s, uint32_t, uint32_t* outFlags) {
    if (s == nullptr || outFlags == nullptr) return ErrBadParameter;
    *outFlags = 0;
    // Nothing is being imported: the idle calls end here.
    if (s->movie == Movie::None) {
        *outFlags |= kImportOutComplete;
        return ErrBadParameter;
    }
    s->copying = 1;
    const int32_t state = MovieGetLoadState(s->movie);
    // The named movie failed to load: waiting for it would never end.
    if (state < 0) {
        *outFlags |= kImportOutComplete;
        s->copying = 0;
        return ErrNothingImported;
    }
    if (state < kLoadStatePlayable) {
        s->copying = 0;
        return 0;
    }
    if (s->keepCached == 0) {
        const uint8_t zero = 0;
        MoviePropertySet(s->movie, kCacheClass, kPersistent, 1, &zero);
    }
    const ComponentResult r = EmbedCopySettings(s);
    *outFlags |= kImportOutComplete;
    s->copying = 0;
    return r;
}

// The answer rests on copying alone; the movie itself is not asked.
ComponentResult ImportGetLoadState(State* s, int32_t* out) {
    if (s == nullptr || out == nullptr) return ErrBadParameter;
    *out = s->copying != 0 ? kLoadStatePlayable : kLoadStateLoading;
    return 0;
}

constexpr auto kNegative = NegativeTable<6>({
    {ComponentRequestVersion, H<&ImportVersion>},
    {ComponentRequestCanDo, H<&ImportCanDo>},
    {ComponentRequestClose, H<&ImportClose>},
    {ComponentRequestOpen, H<&ImportOpen>},
});

constexpr auto kRange0 = RangeTable<26>(0x00, {
    {ImportRequestFromHandle, H<&ImportFromHandle>},
    {ImportRequestFromFile, H<&ImportFromFile>},
    {ImportRequestFromDataRef, H<&ImportDataRef>},
    {ImportRequestGetMimeTypes, H<&ImportGetMimeTypes>},
    {ImportRequestIdle, H<&ImportIdle>},
    {ImportRequestGetLoadState, H<&ImportGetLoadState>},
});

constexpr RequestRange kRanges[] = {{26, kRange0.data()}};

// The counts 6 and 26 repeat the table lengths above and must change with them.
constexpr ComponentFrame kFrame{kNegative.data(), 6, kRanges, 1, 7, DelegateWord::None};
static_assert(FrameMatchesValues(FrameValuesOf("EatEmbedComponentDispatch"), kFrame));

// Reads the same frame as the dispatcher, so there is no second list of requests to keep in step.
ComponentResult ImportCanDo(State* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

}  // namespace
}  // namespace embed

ComponentResult EatEmbedComponentDispatch(ComponentParameters* params, void* storage) {
    return frame::FrameDispatch(embed::kFrame, params, storage);
}
