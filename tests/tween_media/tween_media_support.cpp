/*
 * Builds small movies in memory and works out the values their tweens should give. A Scene makes
 * its tween track on construction, AddReceiver then links receivers to it, and Play puts a player
 * on the finished movie, so receivers belong before Play. LoadLibrary has to succeed before a
 * Scene is made.
 */
#include "tests/tween_media/tween_media_support.h"

#include <gtest/gtest.h>

#include "host/component_registry.h"
#include "host/standins.h"
#include "platform/atoms.h"
#include "platform/memory.h"

namespace tween_media_test {

void LoadLibrary() {
    // The static runs the load once per process, while each later call checks the stored result
    // again, so a failed load fails every test that asks for it.
    static const OSErr loaded = [] {
        host::RegisterStandInComponents();
        std::string error;
        const OSErr e = host::LoadComponentLibrary(VMK_LIBRARY_PATH, &error);
        if (e != 0) ADD_FAILURE() << error;
        return e;
    }();
    ASSERT_EQ(loaded, 0);
}

Scene::Scene(const std::vector<host::SampleBytes>& samples, TimeScale mediaScale, OSType decompressor)
    : builder_(std::make_unique<host::MovieBuilder>()) {
    tween_ = builder_->AddTrack(FourCharCode("twen"), mediaScale, samples,
                                host::MovieBuilder::TweenDescription(decompressor));
    EXPECT_NE(tween_, Track::None);
}

Scene::~Scene() {
    // The player goes first because it runs on the movie the builder holds.
    player_.reset();
    builder_.reset();
}

Track Scene::AddReceiver(int references, const std::vector<InputSpec>& inputs) {
    const Track t = builder_->AddTrack(host::kRecordingReceiverSubType, 600, {}, {0});
    EXPECT_NE(t, Track::None);
    for (int i = 0; i < references; ++i) EXPECT_EQ(TrackAddReference(t, tween_, FourCharCode("ssrc"), nullptr), 0);
    AtomContainer table = nullptr;
    EXPECT_EQ(AtomContainerNew(&table), 0);
    for (const InputSpec& in : inputs) {
        Atom atom = 0;
        EXPECT_EQ(AtomInsertChild(table, kAtomRoot, 0x696E, in.id, 0, 0, nullptr, &atom), 0);
        const Bytes kind = Big32s({in.kind});
        AtomInsertChild(table, atom, 0x7479, 1, 0, 4, kind.data(), nullptr);
        // Tween ID 0 leaves out the 'subi' atom altogether.
        if (in.tweenId != 0) {
            const Bytes subi = Big32s({static_cast<uint32_t>(in.tweenId)});
            AtomInsertChild(table, atom, FourCharCode("subi"), 1, 0, 4, subi.data(), nullptr);
        }
    }
    EXPECT_EQ(MediaSetInputTable(TrackGetMedia(t), table), 0);
    AtomContainerFree(table);
    return t;
}

host::MoviePlayer& Scene::Play() {
    // A second call replaces the player, and references from the first then dangle.
    player_ = std::make_unique<host::MoviePlayer>(builder_->movie());
    return *player_;
}

Fixed PositionOf(int64_t offset, int64_t duration) {
    // With no duration, the tween is already at its end from offset 0 on.
    if (duration <= 0) return offset >= 0 ? 0x10000 : 0;
    if (offset <= 0) return 0;
    if (offset >= duration) return 0x10000;
    // Adding half the duration rounds to nearest: 100 of 600 gives 6553900 / 600 = 10923.
    return static_cast<Fixed>(((offset << 16) + duration / 2) / duration);
}

int64_t Lerp(int64_t a, int64_t b, Fixed position) { return a + (((b - a) * position + 0x8000) >> 16); }

}  // namespace tween_media_test
