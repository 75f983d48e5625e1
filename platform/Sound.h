#pragma once
// Desktop event sounds by their freedesktop names ("complete", "bell"), played through
// the desktop's sound service without waiting for them. Where no sound service or no
// sound theme exists a sound is skipped without a word: a sound only ever adds to what
// the window shows.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class EventSound {
public:
    EventSound() = default;
    ~EventSound(); // stops what still plays and joins the worker
    EventSound(const EventSound&) = delete;
    EventSound& operator=(const EventSound&) = delete;

    // Returns at once; the sound starts on the worker, which the first call starts.
    void play(const std::string& eventId);

    // A sound server's socket or a playback device exists. Without one the sound
    // library would only write the audio layer's complaints to standard error.
    static bool serviceAvailable();

private:
    void run(std::stop_token stop);

    std::mutex lock_;
    std::condition_variable_any wake_;
    std::deque<std::string> queue_;
    std::jthread worker_; // last: started once everything above is in place
};

} // namespace platform
