#include "Sound.h"

#include <canberra.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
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

// The sound library and its codecs are opened with the first sound, not with the
// program: most runs never play one.
struct Canberra {
    void* lib = nullptr;
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_open) open = nullptr;
    decltype(&ca_context_play) play = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;

    bool load()
    {
        lib = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        create = reinterpret_cast<decltype(create)>(::dlsym(lib, "ca_context_create"));
        open = reinterpret_cast<decltype(open)>(::dlsym(lib, "ca_context_open"));
        play = reinterpret_cast<decltype(play)>(::dlsym(lib, "ca_context_play"));
        destroy = reinterpret_cast<decltype(destroy)>(::dlsym(lib, "ca_context_destroy"));
        return create && open && play && destroy;
    }
};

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
    Canberra ca;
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
            if (serviceAvailable() && ca.load() && ca.create(&ctx) == CA_SUCCESS) {
                if (ca.open(ctx) != CA_SUCCESS) {
                    ca.destroy(ctx);
                    ctx = nullptr;
                }
            }
        }
        // A theme without the sound, or a service that refuses, is no error here.
        if (ctx)
            ca.play(ctx, 0, CA_PROP_EVENT_ID, id.c_str(), nullptr);
    }
    if (ctx)
        ca.destroy(ctx); // ends a sound still playing: the program is going
    // The library stays loaded: its threads may outlive the context by a moment.
}

} // namespace platform
