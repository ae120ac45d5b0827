// What the tween media handler tests share: the component library loaded
// and registered as the framework does it, and movies built in memory with
// a tween track and recording receivers that take it as a modifier input.
#pragma once

#include <memory>
#include <vector>

#include "host/media_handler_hooks.h"
#include "host/movie_builder.h"
#include "host/movie_player.h"
#include "tests/tween_media/tween_sample_writer.h"

namespace tween_media_test {

void LoadLibrary();

// One input of a receiver: an 'in' atom of that ID whose 'subi' names the
// tween ID that feeds it (none when 0).
struct InputSpec {
    int32_t id;
    int32_t tweenId;
    uint32_t kind = 6;
};

class Scene {
public:
    // A tween track of the samples, all with the description.
    Scene(const std::vector<host::SampleBytes>& samples, TimeScale mediaScale = 600, OSType decompressor = 0);
    ~Scene();
    Movie movie() const { return builder_->movie(); }
    Track tweenTrack() const { return tween_; }
    // A recording receiver with `references` 'ssrc' references to the tween
    // track and the inputs.
    Track AddReceiver(int references, const std::vector<InputSpec>& inputs);
    // Opens the player (after the tracks are made).
    host::MoviePlayer& Play();
    host::MoviePlayer& player() { return *player_; }
    ComponentInstance TweenHandler() const { return MediaGetHandlerInstance(TrackGetMedia(tween_)); }
    ComponentInstance HandlerOf(Track t) const { return MediaGetHandlerInstance(TrackGetMedia(t)); }

private:
    std::unique_ptr<host::MovieBuilder> builder_;
    std::unique_ptr<host::MoviePlayer> player_;
    Track tween_ = Track::None;
};

// Expected values, worked out here: the framework's linear interpolation
// at position offset / duration (rounded to nearest, halves up).
Fixed PositionOf(int64_t offset, int64_t duration);
int64_t Lerp(int64_t a, int64_t b, Fixed position);

}  // namespace tween_media_test
