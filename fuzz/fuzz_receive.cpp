// Board bytes through message assembly (every receive mode), rendering, the router's
// decision and the field parsers, as the receive thread, the router and the handlers
// use them.
#include "Assembler.h"
#include "Protocol.h"
#include "Render.h"
#include "Router.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const core::RecvMode mode = static_cast<core::RecvMode>(data[0] % 6);
    const bool download = data[0] & 0x40;
    const bool probing = data[0] & 0x80;
    core::MessageAssembler a(mode);
    std::string text;
    auto dispatch = [&] {
        if (a.length() > core::MessageAssembler::kLimit + 1)
            std::abort(); // a message never exceeds 4097 bytes
        text.clear();
        core::renderMessage(a.data(), std::size_t(a.length()), text);
        a.clear();
        const core::Route r = core::routeMessage(text, download, probing);
        // Whoever holds the line gets the message; a loader message never counts as the
        // awaited answer (its acknowledgements are the receive thread's).
        if ((r.to == core::RouteTo::Download) != download ||
            (r.responseSeen && r.to == core::RouteTo::Download))
            std::abort();
        core::outNumber(text);
        core::outMode(text);
        core::outPortMask(text, 1);
        core::outPortMask(text, 2);
    };
    for (std::size_t i = 1; i < size; ++i)
        if (a.feed(data[i]).complete)
            dispatch();
    if (a.length() > 0)
        dispatch(); // the idle flush
    return 0;
}
