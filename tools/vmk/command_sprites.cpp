// vmk sprites: a movie with one sprite track made of sprite sample files,
// played by the library's sprite media handler; the picture it composes at
// each of the given media times is written as a PNG.
//
//   vmk sprites SAMPLE... --size WxH --times T1,T2,... [--format 2|4] [--click X,Y@T]... -o OUT%03d.png
//               [--property CLASS/ID[=VALUE]]... [--message OBJECT:CLASS/ID[:[TYPE=]VALUE]]...
//
// Each --property gets or sets a component property of the sprite track
// before it plays; each --message sends a script message that gets or sets
// a property of the track (OBJECT "track") or of a sprite (OBJECT its ID)
// once the first time is shown, and that time is drawn again. Each answer
// is printed on a line of its own.
//
// Each --click delivers a mouse click at the point (track pixels) at media
// time T, after the pictures: the track is shown at T, the events it raises
// are delivered, the sprite under the point is found, and its 'clik' and
// 'cend' events are sent for their actions. What ran is printed: each
// event with the wired actions its action list holds.
//
// Each sample lasts 100 units of the media's time scale of 100 (one
// second): sample k covers the times 100k .. 100k + 99. The first sample,
// and every sample that holds defaults ('dflt': images or variables), is a
// key frame; the others are override samples.
//
// Images a sample names by reference ('url ' texts) are read relative to the
// first sample file. Track variables that a key frame sets are printed as
// "time T: variable ID = VALUE" whenever they change.
#include <cstdio>
#include <cstring>

#include "host/raster_canvas.h"
#include "platform/atoms.h"
#include "platform/data_handlers.h"
#include "platform/fixmath.h"
#include "platform/media_handler_services.h"
#include "platform/memory.h"
#include "media/sprite/sprite_requests.h"
#include "tools/vmk/command_support.h"
#include "tools/vmk/commands.h"
#include "tools/vmk/png_io.h"
#include "tools/vmk/sprite_scripting.h"
#include "tools/vmk/sprite_variables.h"

namespace vmk {
namespace {

constexpr const char* kCommand = "sprites";
constexpr TimeValue kSampleDuration = 100;
constexpr long kMaxSide = 4096;
constexpr size_t kMaxTimes = 10000;
// Idles at each time: images by reference arrive over the first few.
constexpr int kIdlesPerTime = 4;
constexpr size_t kMaxClicks = 100;

struct Click {
    int16_t x = 0, y = 0;
    TimeValue time = 0;
};

struct SpritesArguments {
    std::vector<std::string> samples;
    long width = 0, height = 0;
    std::vector<TimeValue> times;
    uint32_t format = 2;
    std::vector<Click> clicks;
    OutputName output;
    std::vector<SpritePropertyArg> properties;
    std::vector<SpriteMessageArg> messages;
};

int Usage(const std::string& message) { return Complain(kCommand, kExitUsage, message); }
int Failure(const std::string& message) { return Complain(kCommand, kExitFailure, message); }

bool ParseTimes(const std::string& text, std::vector<TimeValue>* out) {
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        long t = 0;
        if (!ParseInteger(text.substr(at, comma - at), 0, 0x7FFFFFFF, &t) || out->size() >= kMaxTimes) return false;
        out->push_back(static_cast<TimeValue>(t));
        at = comma + 1;
    }
    return !out->empty();
}

// X,Y@T: a point inside the track and a media time.
bool ParseClick(const std::string& text, long width, long height, Click* out) {
    const size_t comma = text.find(','), at = text.find('@');
    if (comma == std::string::npos || at == std::string::npos || at < comma) return false;
    long x = 0, y = 0, t = 0;
    if (!ParseInteger(text.substr(0, comma), 0, width - 1, &x) ||
        !ParseInteger(text.substr(comma + 1, at - comma - 1), 0, height - 1, &y) ||
        !ParseInteger(text.substr(at + 1), 0, 0x7FFFFFFF, &t)) {
        return false;
    }
    *out = Click{int16_t(x), int16_t(y), TimeValue(t)};
    return true;
}

int ParseArguments(const std::vector<std::string>& args, SpritesArguments* a) {
    std::vector<std::string> clicks;
    bool haveSize = false, haveOutput = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.empty() || arg[0] != '-') {
            a->samples.push_back(arg);
            continue;
        }
        if (arg != "--size" && arg != "--times" && arg != "--format" && arg != "--click" && arg != "-o" &&
            arg != "--property" && arg != "--message") {
            return Usage("unknown argument '" + arg + "'");
        }
        if (i + 1 >= args.size()) return Usage(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--size") {
            if (!ParseSize(value, kMaxSide, &a->width, &a->height)) {
                return Usage("--size takes WxH, each side from 1 to " + std::to_string(kMaxSide));
            }
            haveSize = true;
        } else if (arg == "--times") {
            if (!ParseTimes(value, &a->times)) return Usage("--times takes media times T1,T2,... (0 or more each)");
        } else if (arg == "--property") {
            SpritePropertyArg p;
            if (!ParseSpriteProperty(value, &p)) return Usage("--property takes CLASS/ID or CLASS/ID=VALUE");
            a->properties.push_back(p);
        } else if (arg == "--message") {
            SpriteMessageArg m;
            if (!ParseSpriteMessage(value, &m)) {
                return Usage("--message takes OBJECT:CLASS/ID[:[TYPE=]VALUE], OBJECT being track or a sprite ID");
            }
            a->messages.push_back(m);
        } else if (arg == "--click") {
            if (clicks.size() >= kMaxClicks) return Usage("at most " + std::to_string(kMaxClicks) + " clicks");
            clicks.push_back(value);
        } else if (arg == "--format") {
            if (value != "2" && value != "4") return Usage("--format is 2 or 4");
            a->format = value == "2" ? 2 : 4;
        } else {
            if (!a->output.Parse(value)) return Usage("-o takes a file name with at most one %d");
            haveOutput = true;
        }
    }
    if (a->samples.empty()) return Usage("no sample files given");
    if (!haveSize) return Usage("--size WxH is missing");
    if (a->times.empty()) return Usage("--times T1,T2,... is missing");
    if (!haveOutput) return Usage("-o OUT%03d.png is missing");
    if (a->times.size() > 1 && !a->output.PerFrame()) return Usage("several times need a %d in the -o name");
    for (const std::string& text : clicks) {
        Click c;
        if (!ParseClick(text, a->width, a->height, &c)) {
            return Usage("--click takes X,Y@T: a point inside the track and a media time");
        }
        a->clicks.push_back(c);
    }
    return 0;
}

bool IsKeyFrame(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) return false;
    uint8_t* data = const_cast<uint8_t*>(bytes.data());
    const uint32_t claimed = (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3];
    if (claimed > bytes.size()) return false;
    AtomContainer c = &data;
    return AtomFindChildByIndex(c, kAtomRoot, FourCharCode("dflt"), 1, nullptr) != 0;
}

// The movie, its sprite media and the bytes its samples come from.
struct SpriteMovie {
    Movie movie = Movie::None;
    Track track = Track::None;
    Media media = Media::None;
    Handle data = nullptr;
    ~SpriteMovie() {
        if (movie != Movie::None) MovieDispose(movie);
        HandleFree(data);
    }
};

std::string MakeMovie(const SpritesArguments& a, SpriteMovie* m, VariableWatch* watch) {
    std::vector<std::vector<uint8_t>> samples;
    std::vector<uint8_t> all;
    for (const std::string& path : a.samples) {
        std::vector<uint8_t> bytes;
        std::string error;
        if (!ReadWholeFile(path, &bytes, &error)) return error;
        if (bytes.empty()) return path + " is empty";
        WatchSampleVariables(bytes, watch);
        all.insert(all.end(), bytes.begin(), bytes.end());
        samples.push_back(std::move(bytes));
    }
    if (HandleFromBytes(all.data(), &m->data, Size(all.size())) != 0) return "out of memory";
    Handle ref = nullptr;
    if (DataRefFromHandle(m->data, &ref) != 0) return "out of memory";
    m->movie = MovieNew();
    m->track = MovieNewTrack(m->movie, Fixed(a.width << 16), Fixed(a.height << 16), 0);
    m->media = TrackNewMedia(m->track, kSpriteMediaType, kSampleDuration, ref, kDataRefHandle);
    HandleFree(ref);
    if (m->media == Media::None) return "the sprite track can't be made";
    // References in the samples are relative to where the first one lies.
    const FileSpec first{a.samples[0].c_str()};
    Handle base = nullptr;
    if (AliasFromFileSpec(&first, &base) == 0) MovieSetBaseDataRef(m->movie, base, kDataRefAlias);
    HandleFree(base);
    // A sample description of 28 bytes: samples that are not compressed.
    uint8_t description[28] = {};
    const uint32_t size = sizeof description;
    std::memcpy(description, &size, 4);
    const uint32_t type = kSpriteMediaType;
    std::memcpy(description + 4, &type, 4);
    Handle d = nullptr;
    if (HandleFromBytes(description, &d, sizeof description) != 0) return "out of memory";
    int64_t offset = 0;
    OSErr e = 0;
    for (size_t i = 0; i < samples.size() && e == 0; ++i) {
        const bool key = i == 0 || IsKeyFrame(samples[i]);
        e = MediaAddSampleReference(m->media, offset, uint32_t(samples[i].size()), kSampleDuration, d, 1,
                                    key ? 0 : kSampleFlagNotKey, nullptr);
        offset += int64_t(samples[i].size());
    }
    HandleFree(d);
    if (e == 0) e = TrackInsertMedia(m->track, 0, 0, kSampleDuration * TimeValue(samples.size()), kFixedOne);
    // The sample format is a track setting in the media's property atoms.
    AtomContainer settings = nullptr;
    if (e == 0) e = AtomContainerNew(&settings);
    const uint8_t format[4] = {0, 0, 0, uint8_t(a.format)};
    if (e == 0) e = AtomInsertChild(settings, kAtomRoot, 103, 1, 0, 4, format, nullptr);
    if (e == 0) e = MediaSetPropertyAtom(m->media, settings);
    AtomContainerFree(settings);
    return e == 0 ? "" : "the sprite track can't be made: " + ResultText(e);
}

// ---- Clicks -----------------------------------------------------------------------------

std::string CodeText(uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(code >> shift);
        text += c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

uint32_t LoadBig32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// An atom's data in hex, or its children in braces.
std::string AtomText(AtomContainer c, Atom atom, int depth) {
    int16_t children = 0;
    AtomGetInfo(c, atom, nullptr, nullptr, &children);
    std::string text;
    if (children == 0 || depth > 4) {
        uint8_t bytes[16];
        Size copied = 0;
        AtomCopyDataRange(c, atom, 1, sizeof bytes, bytes, &copied);
        for (Size i = 0; i < copied; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%s%02x", i == 0 ? "" : " ", bytes[i]);
            text += hex;
        }
        return text.empty() ? "-" : text;
    }
    text = "{";
    Atom child = 0;
    while (AtomNextChildAnyType(c, atom, child, &child) == 0 && child != 0) {
        AtomType type = 0;
        AtomID id = 0;
        AtomGetInfo(c, child, &type, &id, nullptr);
        // Appended piece by piece: a joined temporary here trips a false
        // overlap warning of some compilers at -O3.
        if (text.size() > 1) text += ' ';
        text += std::to_string(type);
        text += ':';
        text += AtomText(c, child, depth + 1);
    }
    return text + "}";
}

// The wired actions of an action list: the action code and its parameters.
void PrintActions(AtomContainer c, Atom list) {
    const int16_t count = AtomCountChildrenOfType(c, list, FourCharCode("actn"));
    if (count == 0) std::printf("    no actions\n");
    for (int16_t i = 1; i <= count; ++i) {
        const Atom action = AtomFindChildByIndex(c, list, FourCharCode("actn"), i, nullptr);
        uint8_t which[4] = {};
        AtomCopyDataRange(c, AtomFindChildByIndex(c, action, FourCharCode("whic"), 1, nullptr), 0, 4, which, nullptr);
        std::printf("    action %u", LoadBig32(which));
        const int16_t params = AtomCountChildrenOfType(c, action, FourCharCode("parm"));
        for (int16_t k = 1; k <= params; ++k) {
            std::printf("%s %s", k == 1 ? ":" : ",",
                        AtomText(c, AtomFindChildByIndex(c, action, FourCharCode("parm"), k, nullptr), 0).c_str());
        }
        std::printf("\n");
    }
}

// Asks the track for the actions of an event and prints them.
void RunEvent(ComponentInstance handler, uint32_t code, uint32_t spriteId) {
    if (spriteId == 0) {
        std::printf("  event %s\n", CodeText(code).c_str());
    } else {
        std::printf("  event %s, sprite %u\n", CodeText(code).c_str(), spriteId);
    }
    SpriteEventRecord event{};
    event.code = code;
    event.spriteId = spriteId;
    AtomContainer actions = nullptr;
    Atom list = 0;
    const ComponentResult r =
        ComponentSendRequest(handler, MediaRequestGetEventActions, &event, spriteId, &actions, &list);
    if (r != 0) {
        std::printf("    the actions can't be read: %s\n", ResultText(static_cast<OSErr>(r)).c_str());
    } else if (actions == nullptr) {
        std::printf("    no action list\n");
    } else {
        PrintActions(actions, list);
    }
    AtomContainerFree(actions);
}

// The events the track hands its event callback.
struct QueuedEvents {
    std::vector<SpriteEventRecord> events;
    static ComponentResult Take(void* refcon, Track, uint32_t, const SpriteEventRecord* event) {
        static_cast<QueuedEvents*>(refcon)->events.push_back(*event);
        return 0;
    }
};

ComponentResult RunClick(ComponentInstance handler, const Click& click, VariableWatch* watch) {
    QueuedEvents queued;
    ComponentSendRequest(handler, MediaRequestSetEventCallback, &QueuedEvents::Take, static_cast<void*>(&queued));
    uint32_t out = 0;
    ComponentResult r = ComponentSendRequest(handler, MediaRequestIdle, click.time, uint32_t(0), &out,
                                             static_cast<TimeValueRecord*>(nullptr));
    if (r != 0) return r;
    std::printf("click at %d,%d, time %d\n", click.x, click.y, int(click.time));
    ComponentSendRequest(handler, MediaRequestDeliverEvents);
    for (const SpriteEventRecord& e : queued.events) RunEvent(handler, e.code, e.spriteId);
    uint32_t id = 0;
    r = ComponentSendRequest(handler, MediaRequestFindTargetAt, uint32_t(0),
                             PointWord(PointRecord{click.y, click.x}), &id);
    if (r != 0) return r;
    if (id == 0) {
        std::printf("  no sprite there\n");
    } else {
        RunEvent(handler, FourCharCode("clik"), id);
        RunEvent(handler, FourCharCode("cend"), id);
    }
    // The track variables that changed since the last look.
    PrintChangedVariables(handler, "  after the click", watch, stdout);
    ComponentSendRequest(handler, MediaRequestSetEventCallback, static_cast<SpriteEventProc>(nullptr),
                         static_cast<void*>(nullptr));
    return 0;
}

}  // namespace

int RunSprites(const std::vector<std::string>& args) {
    SpritesArguments a;
    if (int status = ParseArguments(args, &a); status != 0) return status;
    SpriteMovie m;
    VariableWatch watch;
    if (const std::string error = MakeMovie(a, &m, &watch); !error.empty()) return Failure(error);
    const RectRecord bounds{0, 0, int16_t(a.height), int16_t(a.width)};
    Offscreen port = Offscreen::None;
    if (OffscreenNew(&port, 32, &bounds, nullptr, nullptr, 0) != 0) return Failure("out of memory for the picture");
    ComponentInstance handler = ComponentInstance::None;
    OSErr e = ComponentOpenDefaultOut(kMediaHandlerType, kSpriteMediaType, &handler);
    if (e != 0) {
        OffscreenFree(port);
        return Failure("the sprite media handler can't be opened: " + ResultText(e));
    }
    MediaInitRecord record{};
    record.movie = m.movie;
    record.track = m.track;
    record.media = m.media;
    record.width = Fixed(a.width << 16);
    record.height = Fixed(a.height << 16);
    MatrixSetIdentity(&record.matrix);
    record.port = static_cast<uint32_t>(port);
    ComponentResult r = ComponentSendRequest(handler, MediaRequestInitialize, &record);
    int status = 0;
    // Properties before playing, messages once the first time is shown.
    const auto answer = [&status](ComponentResult result, const std::string& line) {
        if (result == 0) {
            std::printf("%s\n", line.c_str());
        } else if (status == 0) {
            status = Failure(line);
        }
    };
    for (size_t i = 0; r == 0 && i < a.properties.size(); ++i) {
        std::string line;
        answer(ApplySpriteProperty(handler, a.properties[i], &line), line);
    }
    for (size_t i = 0; r == 0 && status == 0 && i < a.times.size(); ++i) {
        uint32_t out = 0;
        const auto idle = [&] {
            for (int k = 0; k < kIdlesPerTime && r == 0; ++k) {
                r = ComponentSendRequest(handler, MediaRequestIdle, a.times[i], uint32_t(kMediaIdleInvalidateAll),
                                         &out, static_cast<TimeValueRecord*>(nullptr));
            }
        };
        idle();
        if (r == 0 && i == 0 && !a.messages.empty()) {
            for (const SpriteMessageArg& m : a.messages) {
                std::string line;
                answer(SendSpriteMessage(handler, m, &line), line);
            }
            idle();
        }
        if (status != 0) break;
        if (r == 0) PrintChangedVariables(handler, "time " + std::to_string(a.times[i]), &watch, stdout);
        if (r != 0) {
            status = Failure("time " + std::to_string(a.times[i]) + ": " + ResultText(r));
            break;
        }
        host::RgbaCanvas canvas;
        host::ReadPixMapArea(*OffscreenGetPixMap(port), nullptr, &canvas);
        PngImage image;
        image.width = int(a.width);
        image.height = int(a.height);
        image.kind = PngKind::Rgb;
        for (const host::Rgba8& p : canvas.px) image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b});
        std::string error;
        if (!WritePng(a.output.ForFrame(int(i) + 1), image, &error)) {
            status = Failure(error);
            break;
        }
    }
    for (size_t i = 0; r == 0 && status == 0 && i < a.clicks.size(); ++i) {
        r = RunClick(handler, a.clicks[i], &watch);
    }
    if (r != 0 && status == 0) status = Failure("the sprite media handler refused the track: " + ResultText(r));
    ComponentClose(handler);
    OffscreenFree(port);
    return status;
}

}  // namespace vmk
