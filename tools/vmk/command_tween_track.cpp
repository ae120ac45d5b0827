// vmk tween-track: a tween track made from tween sample files, played by
// the framework's movie player into a recording receiver that takes one
// input per tween of the samples, as a sprite track would.
//
//   vmk tween-track SAMPLE.atoms... --duration D --steps N
//
// Each sample lasts D milliseconds, one after the other. The movie is
// played from its start to its last moment in N steps; at each step every
// value an input received is printed: first those of the live path, then
// those its generic media handler played from queued input.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "common/byte_order.h"
#include "host/media_handler_hooks.h"
#include "host/movie_builder.h"
#include "host/movie_player.h"
#include "host/standins.h"
#include "platform/memory.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"

namespace vmk {
namespace {

constexpr const char* kCommand = "tween-track";
constexpr long kMaxSteps = 100000;
// One hour in milliseconds, the limit for a single sample. The length of all samples together is
// checked in RunTweenTrack.
constexpr long kMaxDuration = 3600L * 1000;
constexpr size_t kMaxFileBytes = size_t{16} << 20;
// At 1000 units a second a time value is a millisecond, so durations and positions need no
// conversion.
constexpr TimeScale kScale = 1000;

int Usage(const std::string& message) { return Complain(kCommand, kExitUsage, message); }
int Failure(const std::string& message) { return Complain(kCommand, kExitFailure, message); }

// Zero in duration or steps means not given. ParseInteger accepts nothing below 1 for either, so
// the two cases can't be confused.
struct Arguments {
    std::vector<std::string> samples;
    long duration = 0;
    long steps = 0;
};

// Sample paths and options may be mixed; the paths keep their order, which is the order in which
// the samples play. Answers 0 or the exit status of a message already printed.
int Parse(const std::vector<std::string>& args, Arguments* a) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--duration" || arg == "--steps") {
            if (i + 1 >= args.size()) return Usage(arg + " needs a value");
            const std::string& value = args[++i];
            if (arg == "--duration" && !ParseInteger(value, 1, kMaxDuration, &a->duration)) {
                return Usage("--duration takes milliseconds from 1 to " + std::to_string(kMaxDuration));
            }
            if (arg == "--steps" && !ParseInteger(value, 1, kMaxSteps, &a->steps)) {
                return Usage("--steps takes a count from 1 to " + std::to_string(kMaxSteps));
            }
        } else if (!arg.empty() && arg[0] == '-') {
            // A leading dash marks an option, so a sample whose name starts with one has to be
            // given with a directory, as in "./-a.atoms".
            return Usage("unknown argument '" + arg + "'");
        } else {
            a->samples.push_back(arg);
        }
    }
    if (a->samples.empty()) return Usage("no sample files");
    if (a->duration == 0) return Usage("--duration D is missing");
    if (a->steps == 0) return Usage("--steps N is missing");
    return 0;
}

// The root 'twen' IDs of a sample with their value types.
void CollectTweens(const std::vector<uint8_t>& bytes, std::map<int32_t, uint32_t>* types) {
    // Builds a handle out of a pointer to a local pointer, so the atoms can be read without
    // copying the file. It is good only for calls that read, and only until this function returns.
    uint8_t* data = const_cast<uint8_t*>(bytes.data());
    Handle fake = &data;
    // The first word is compared with the file's length before any atom is looked up. A file under
    // four bytes, or one whose first word claims more than it holds, adds no tweens.
    if (bytes.size() < 4 || LoadBigEndian32(bytes.data()) > bytes.size()) return;
    const int16_t count = AtomCountChildrenOfType(fake, kAtomRoot, FourCharCode("twen"));
    // Atom indexes run from 1 to count, both included.
    for (int16_t i = 1; i <= count; ++i) {
        AtomID id = 0;
        const Atom tween = AtomFindChildByIndex(fake, kAtomRoot, FourCharCode("twen"), i, &id);
        const Atom type = AtomFindChildByIndex(fake, tween, FourCharCode("twnt"), 1, nullptr);
        uint8_t word[4] = {};
        // emplace keeps the first entry, so when two samples share a tween ID the type from the
        // earlier file stands. A tween whose type can't be read as four bytes is passed over.
        if (type != 0 && AtomCopyDataRange(fake, type, 0, 4, word, nullptr) == 0) types->emplace(id, LoadBigEndian32(word));
    }
}

// Values are read in host order, and a read that would run past the end gives zero.
template <class T>
T Load(const std::vector<uint8_t>& v, size_t offset) {
    T out{};
    if (offset + sizeof out <= v.size()) std::memcpy(&out, v.data() + offset, sizeof out);
    return out;
}

// Tests go from the most certain to the least: 36 bytes is printed as a matrix whatever the type,
// then a type has to agree with its size, then 8 or 4 bytes are taken as Fixed, and the rest
// becomes hex. A new typed case must stand before the ones that look at size alone.
std::string ValueText(uint32_t type, const std::vector<uint8_t>& v) {
    char text[256];
    if (v.size() == 36) {
        std::snprintf(text, sizeof text, "[%.4f %.4f %.6f; %.4f %.4f %.6f; %.4f %.4f %.6f]", Load<int32_t>(v, 0) / 65536.0,
                      Load<int32_t>(v, 4) / 65536.0, Load<int32_t>(v, 8) / 1073741824.0, Load<int32_t>(v, 12) / 65536.0,
                      Load<int32_t>(v, 16) / 65536.0, Load<int32_t>(v, 20) / 1073741824.0,
                      Load<int32_t>(v, 24) / 65536.0, Load<int32_t>(v, 28) / 65536.0,
                      Load<int32_t>(v, 32) / 1073741824.0);
    } else if (type == 4 && v.size() == 4) {
        // The vertical part is stored first: the shorts 20, 10 print as "point 10,20".
        std::snprintf(text, sizeof text, "point %d,%d", Load<int16_t>(v, 2), Load<int16_t>(v, 0));
    } else if (type == 8 && v.size() == 6) {
        std::snprintf(text, sizeof text, "colour %u %u %u", Load<uint16_t>(v, 0), Load<uint16_t>(v, 2),
                      Load<uint16_t>(v, 4));
    } else if (type == 1 && v.size() == 2) {
        std::snprintf(text, sizeof text, "%d", Load<int16_t>(v, 0));
    } else if (type == 2 && v.size() == 4) {
        std::snprintf(text, sizeof text, "%d", Load<int32_t>(v, 0));
    } else if (v.size() == 8) {
        // Two 16.16 numbers: 0x00018000 and 0x00008000 print as "1.5000,0.5000".
        std::snprintf(text, sizeof text, "%.4f,%.4f", Load<int32_t>(v, 0) / 65536.0, Load<int32_t>(v, 4) / 65536.0);
    } else if (v.size() == 4) {
        std::snprintf(text, sizeof text, "%.4f", Load<int32_t>(v, 0) / 65536.0);
    } else {
        std::string hex;
        for (uint8_t b : v) {
            // Exactly enough for a blank, two digits and the terminating zero.
            char h[4];
            std::snprintf(h, sizeof h, "%s%02X", hex.empty() ? "" : " ", b);
            hex += h;
        }
        return hex;
    }
    return text;
}

}  // namespace

// Reads the samples, builds a movie with a tween track and a receiver that refers to it once per
// tween, then steps through the movie and prints what arrived. Types gathered from the files serve
// only to list the inputs and format their values.
int RunTweenTrack(const std::vector<std::string>& args) {
    Arguments a;
    if (int status = Parse(args, &a); status != 0) return status;
    host::RegisterStandInComponents();
    std::vector<host::SampleBytes> samples;
    // The map is sorted by tween ID, so inputs are handed out in rising ID order, whatever order
    // the files have them in.
    std::map<int32_t, uint32_t> types;
    for (const std::string& path : a.samples) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ReadWholeFile(path, &bytes, &error)) return Failure(error);
        if (bytes.size() > kMaxFileBytes) return Failure(path + ": too large for a tween sample");
        // Has to come before the next statement, which moves the bytes away.
        CollectTweens(bytes, &types);
        samples.push_back({std::move(bytes), static_cast<TimeValue>(a.duration)});
    }
    // Times are 32-bit, so the sum is checked in 64 bits before the movie is built. At one hour
    // each, 596 samples make 2145600000 and pass; 597 make 2149200000 and are refused.
    if (static_cast<int64_t>(a.duration) * static_cast<int64_t>(samples.size()) > INT32_MAX) {
        return Usage("the samples last too long together");
    }
    if (types.empty()) return Failure("the samples hold no tween ('twen' atoms with 'twnt' at their top)");
    host::MovieBuilder builder;
    MovieSetTimeScale(builder.movie(), kScale);
    const Track tweens = builder.AddTrack(FourCharCode("twen"), kScale, samples, host::MovieBuilder::TweenDescription());
    // The receiver gets no samples of its own; it is there to take the tween track's values.
    const Track receiver = builder.AddTrack(host::kRecordingReceiverSubType, kScale, {}, {0});
    if (tweens == Track::None || receiver == Track::None) return Failure("can't build the movie");
    AtomContainer table = nullptr;
    if (AtomContainerNew(&table) != 0) return Failure("out of memory");
    // Input r (the r-th reference to the tween track) is fed by the r-th tween ID.
    std::map<int32_t, std::pair<int32_t, uint32_t>> inputs;
    for (const auto& [id, type] : types) {
        int32_t r = 0;
        // The reference index stored in r becomes the ID of the input's atom, and this shared
        // number ties the reference to its entry. With tweens 3 and 7, the first reference is fed
        // by 3 and the second by 7.
        TrackAddReference(receiver, tweens, kTrackReferenceModifier, &r);
        Atom in = 0;
        AtomInsertChild(table, kAtomRoot, kInputAtomType, r, 0, 0, nullptr, &in);
        // The ID goes in high byte first: 258 is stored as 00 00 01 02.
        const uint8_t subi[4] = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                                 static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
        AtomInsertChild(table, in, kInputTweenIdAtomType, 1, 0, 4, subi, nullptr);
        inputs[r] = {id, type};
    }
    MediaSetInputTable(TrackGetMedia(receiver), table);
    AtomContainerFree(table);
    // Made only after the references and the input table are in place.
    host::MoviePlayer player(builder.movie());
    const ComponentInstance rcvr = MediaGetHandlerInstance(TrackGetMedia(receiver));
    const int64_t total = int64_t{a.duration} * static_cast<int64_t>(samples.size());
    std::printf("tween track: %zu samples of %ld ms, %zu inputs\n", samples.size(), a.duration, inputs.size());
    for (const auto& [r, input] : inputs) {
        std::printf("input %d: tween %d, value type %s\n", r, input.first, FourCCText(input.second).c_str());
    }
    TimeValue previous = 0;
    for (long step = 0; step < a.steps; ++step) {
        // Spreads the steps from 0 to total - 1, rounding down, because total itself is already
        // past the last sample. Two samples of 500 ms in 4 steps give 0, 333, 666 and 999. One
        // step stays at 0 and avoids dividing by zero.
        const auto t = static_cast<TimeValue>(a.steps == 1 ? 0 : step * (total - 1) / (a.steps - 1));
        if (step == 0) {
            // The first step is at time 0, where there is nothing to advance by, so a plain idle
            // pass plays it.
            player.IdlePass();
        } else {
            // Advance is given the distance from the last position, not the position. When there
            // are more steps than milliseconds, it can be 0.
            player.Advance(t - previous);
        }
        previous = t;
        std::printf("t=%d ms\n", t);
        // Fetched once per step and kept, because the two passes below walk the same list. Within
        // each pass the values stay in the order of that list.
        const std::vector<host::ReceivedInput> got = host::TakeReceivedInputs(rcvr);
        for (bool queued : {false, true}) {
            for (const host::ReceivedInput& in : got) {
                if (in.fromQueue != queued) continue;
                // An input that is not in the map gets type 0, which matches no typed case in
                // ValueText, so its value is printed by size.
                const auto it = inputs.find(in.inputIndex);
                const uint32_t type = it == inputs.end() ? 0 : it->second.second;
                std::printf("  input %d%s: %s\n", in.inputIndex, queued ? " (queued)" : "",
                            in.hasValue ? ValueText(type, in.value).c_str() : "no value");
            }
        }
    }
    // Looked at only after the last step, so the values printed up to then stay on standard output
    // even when the command ends in failure.
    const ComponentResult last = player.LastIdleResult(tweens);
    if (last != noErr) return Failure("the tween handler answered " + ResultText(static_cast<OSErr>(last)));
    return 0;
}

}  // namespace vmk
