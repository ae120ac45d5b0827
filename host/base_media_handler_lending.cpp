// The framework's generic media handler 'mhlr'/'gnrc' as far as the sprite
// media handler needs it underneath: it keeps the initialise record, lends
// sample bytes (read once through the media's data reference and pinned
// until given back) and answers 0 to every other media-handler request it
// is forwarded.
//
// This is the smallest piece of the generic media handler; the movie player
// and queued input are not here.
#include <map>
#include <memory>
#include <vector>

#include "frame/frame.h"
#include "host/component_registry.h"
#include "host/sprite_hooks.h"
#include "platform/data_handlers.h"
#include "platform/media_handler.h"
#include "platform/memory.h"

namespace host {
namespace {

using namespace frame;

// Lends sample bytes from a media to callers and counts the loans. An initialise request must
// supply the media first; a lend request then finds the sample's byte range, reads it through a
// data handler opened on first need, and hands out an address that holds until the matching
// return. Repeated loans of one sample share a single read. The loans and the data handler belong
// to the instance, while the outstanding count and the refusal settings are shared by all
// instances. Requests arrive through BaseDispatch and the tables near the end.
int32_t g_outstandingLoans = 0;
int32_t g_refusals = 0;
OSErr g_refusalError = 0;

struct Loan {
    std::vector<uint8_t> bytes;
    int32_t count = 0;
};

struct BaseMediaStorage {
    ComponentInstance self = ComponentInstance::None;
    Media media = Media::None;
    ComponentInstance dataHandler = ComponentInstance::None;
    // Keyed by sample number. Map entries do not move when others are added or erased, so lent
    // addresses stay valid meanwhile.
    std::map<int32_t, Loan> loans;
};

ComponentResult BaseOpen(void*, ComponentInstance self) {
    auto* s = new BaseMediaStorage;
    s->self = self;
    ComponentSetStorage(self, s);
    return 0;
}

ComponentResult BaseClose(BaseMediaStorage* s, ComponentInstance) {
    if (s == nullptr) return 0;
    // Loans not given back stay counted: they are the borrower's leak.
    if (s->dataHandler != ComponentInstance::None) ComponentClose(s->dataHandler);
    // This also frees the bytes of loans still out, so no lent address may be used after close.
    delete s;
    return 0;
}

ComponentResult BaseVersion(BaseMediaStorage*) { return 0x00020001; }

ComponentResult BaseInitialize(BaseMediaStorage* s, MediaInitRecord* record) {
    if (record == nullptr) return ErrBadParameter;
    // Only the media is kept from the record, not the record's address.
    s->media = record->media;
    return 0;
}

// The byte range of sample `number` (from 1) in the media's data.
bool LocateSample(Media media, int32_t number, int64_t* outOffset, uint32_t* outSize, int32_t* outDescription) {
    const int32_t runs = MediaCountSampleRuns(media);
    int64_t before = 0;
    for (int32_t i = 1; i <= runs; ++i) {
        SampleReferenceRecord run{};
        int32_t description = 0;
        if (MediaGetSampleRun(media, i, &run, &description) != 0) return false;
        // With runs of 3 and 5 samples, sample 5 falls in the second run: before is 3, so it
        // starts 5 - 3 - 1 = 1 sample size past the run's data offset.
        if (number <= before + run.numberOfSamples) {
            // Keeps the division below from dividing by zero.
            if (run.numberOfSamples == 0) return false;
            // The samples of a run are taken to be of equal size, so one division gives the size
            // of each.
            const uint32_t each = run.dataSize / run.numberOfSamples;
            *outOffset = run.dataOffset + int64_t(each) * (number - before - 1);
            *outSize = each;
            *outDescription = description;
            return true;
        }
        before += run.numberOfSamples;
    }
    return false;
}

ComponentResult BaseLendSample(BaseMediaStorage* s, int32_t number, const uint8_t** outData, uint32_t* outSize,
                               int32_t* outDescriptionIndex) {
    if (outData == nullptr || outSize == nullptr) return ErrBadParameter;
    // A test refusal is used up before the sample number is looked at, so a bad number consumes
    // one too; null output pointers do not.
    if (g_refusals > 0) {
        --g_refusals;
        return g_refusalError;
    }
    int64_t offset = 0;
    uint32_t size = 0;
    int32_t description = 0;
    // The lookup runs even for a sample already on loan, because its size and description index
    // are not kept in the Loan.
    if (number < 1 || !LocateSample(s->media, number, &offset, &size, &description)) return ErrInvalidTime;
    Loan& loan = s->loans[number];
    // Bytes are read only for the first loan; later ones share them, and the vector is not resized
    // while any loan stands.
    if (loan.count == 0) {
        if (s->dataHandler == ComponentInstance::None) {
            Handle ref = nullptr;
            OSType type = 0;
            if (OSErr e = MediaGetDataRef(s->media, &ref, &type); e != 0) return e;
            OSErr e = DataHandlerOpenForDataRef(ref, type, nullptr, TimeBase::None, 1, &s->dataHandler);
            // The reference serves only to open the handler, so it is freed whether or not the
            // open worked.
            HandleFree(ref);
            if (e == 0) e = static_cast<OSErr>(DataHandlerStartReading(s->dataHandler));
            if (e != 0) {
                s->loans.erase(number);
                return e;
            }
        }
        loan.bytes.assign(size, 0);
        if (ComponentResult r = DataHandlerReadAt64(s->dataHandler, loan.bytes.data(), &offset, size); r != 0) {
            // Dropping the entry makes the next request for this sample read afresh. It also ends
            // the loan reference, so nothing may use that afterwards.
            s->loans.erase(number);
            return r;
        }
    }
    // Counted only once the bytes are in place. Two loans of sample 4 make one read and a count of
    // 2, and need two returns.
    ++loan.count;
    ++g_outstandingLoans;
    // An empty sample still gets an address that stays put.
    *outData = loan.bytes.empty() ? reinterpret_cast<const uint8_t*>(&loan) : loan.bytes.data();
    *outSize = size;
    // The description index is optional, unlike the other two outputs.
    if (outDescriptionIndex != nullptr) *outDescriptionIndex = description;
    return 0;
}

ComponentResult BaseReturnSample(BaseMediaStorage* s, int32_t number) {
    auto it = s->loans.find(number);
    if (it == s->loans.end()) return ErrBadParameter;
    --g_outstandingLoans;
    // The last return frees the bytes, so a later loan of the same sample reads the data again.
    if (--it->second.count == 0) s->loans.erase(it);
    return 0;
}


// Declared ahead because the table below names it, while its body needs the frame built from that
// table.
ComponentResult BaseCanDo(BaseMediaStorage* s, int16_t selector);
constexpr auto kNegative = NegativeTable<6>({
    {ComponentRequestSetTarget, kAnswerZero},
    {ComponentRequestVersion, H<&BaseVersion>},
    {ComponentRequestCanDo, H<&BaseCanDo>},
    {ComponentRequestClose, H<&BaseClose>},
    {ComponentRequestOpen, H<&BaseOpen>},
});
// Selectors in this range without a handler of their own answer 0 instead of an error.
constexpr auto kMediaRange = RangeTable<0x6E>(0x500,
                                              {
                                                  {MediaRequestInitialize, H<&BaseInitialize>},
                                                  {MediaRequestLendSample, H<&BaseLendSample>},
                                                  {MediaRequestReturnSample, H<&BaseReturnSample>},
                                              },
                                              kAnswerZero);
constexpr RequestRange kRanges[] = {{0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr}, {0, nullptr},
                                    {0x6E, kMediaRange.data()}};
constexpr ComponentFrame kFrame{kNegative.data(), 6, kRanges, 6, 8, DelegateWord::None};

ComponentResult BaseCanDo(BaseMediaStorage* s, int16_t selector) { return FrameCanDo(kFrame, s, selector); }

ComponentResult BaseDispatch(ComponentParameters* params, void* storage) {
    return FrameDispatch(kFrame, params, storage);
}

Component g_registered = Component::None;

}  // namespace

int32_t OutstandingSampleLoans() { return g_outstandingLoans; }

void RefuseSampleLoans(int32_t count, OSErr error) {
    // The count replaces any refusals left over rather than adding to them: 2 makes the next two
    // lend requests fail, and 0 ends refusing.
    g_refusals = count;
    g_refusalError = error;
}

void RegisterBaseMediaHandler() {
    // Repeated calls do nothing while the registration stands; if it has since gone, the component
    // is registered again.
    if (g_registered != Component::None && RegistrationOf(g_registered) != nullptr) return;
    ComponentRegistration r;
    r.description = {kMediaHandlerType, kBaseMediaHandlerSubtype, FourCharCode("host"), 0, 0};
    r.name = "generic media handler";
    r.entry = &BaseDispatch;
    g_registered = RegisterComponent(r);
}

}  // namespace host
