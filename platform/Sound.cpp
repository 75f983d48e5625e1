#include "Sound.h"

#include <canberra.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool anyPlaybackDevice()
{
    DIR* d = ::opendir("/dev/snd");
    if (!d)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        // ALSA names playback devices pcmC<card>D<device>p.
        const std::size_t n = std::strlen(e->d_name);
        if (std::strncmp(e->d_name, "pcmC", 4) == 0 && n > 4 && e->d_name[n - 1] == 'p') {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

} // namespace

bool EventSound::serviceAvailable()
{
    if (std::getenv("PULSE_SERVER"))
        return true;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR");
        run &&
        (exists(std::string(run) + "/pulse/native") || exists(std::string(run) + "/pipewire-0")))
        return true;
    return anyPlaybackDevice();
}

EventSound::~EventSound()
{
    if (worker_.joinable()) {
        worker_.request_stop();
        wake_.notify_all();
        worker_.join();
    }
}

void EventSound::play(const std::string& eventId)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        queue_.push_back(eventId);
    }
    if (!worker_.joinable())
        worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
    wake_.notify_all();
}

void EventSound::run(std::stop_token stop)
{
    // Opening the sound service may take a while; it happens here, never in a window.
    ca_context* ctx = nullptr;
    bool tried = false;
    for (;;) {
        std::string id;
        {
            std::unique_lock<std::mutex> g(lock_);
            if (!wake_.wait(g, stop, [this] { return !queue_.empty(); }))
                break;
            id = std::move(queue_.front());
            queue_.pop_front();
        }
        if (!tried) {
            tried = true;
            if (serviceAvailable() && ca_context_create(&ctx) == CA_SUCCESS) {
                if (ca_context_open(ctx) != CA_SUCCESS) {
                    ca_context_destroy(ctx);
                    ctx = nullptr;
                }
            }
        }
        // A theme without the sound, or a service that refuses, is no error here.
        if (ctx)
            ca_context_play(ctx, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr);
    }
    if (ctx)
        ca_context_destroy(ctx); // ends a sound still playing: the program is going
}

} // namespace platform
