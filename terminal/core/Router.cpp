/*
 * Sorts one board message by owner and keyword without keeping any state, so the caller must pass
 * the current window and probe state each time.
 */
#include "Router.h"

#include "Protocol.h"
#include "Text.h"

namespace core {

Route routeMessage(std::string_view text, bool downloadShown, bool probing)
{
    Route r;
    // The download window wins over a running probe. A text without a loader keyword still goes to
    // its log, with step None.
    if (downloadShown) {
        r.to = RouteTo::Download;
        if (contains(text, kw::Loader))
            r.step = RouteStep::LoaderAnnounced;
        else if (contains(text, kw::ErasePageNo))
            r.step = RouteStep::EraseProgress;
        else if (contains(text, kw::SendHex))
            r.step = RouteStep::LoaderReady;
        else if (contains(text, kw::Error))
            r.step = RouteStep::LoaderError;
        return r;
    }
    if (probing) {
        r.to = RouteTo::Probe;
        r.responseSeen = contains(text, kw::Vma) || contains(text, kw::Vmb);
        return r;
    }
    r.to = RouteTo::Main;
    if (contains(text, kw::Ver)) {
        r.step = RouteStep::Ver;
    } else if (contains(text, kw::Out)) {
        r.step = RouteStep::Out;
    } else if (contains(text, kw::OutMode)) {
        r.step = RouteStep::OutMode;
    } else if (contains(text, kw::OutPort)) {
        r.step = RouteStep::OutPort;
        r.responseSeen = true;
    }
    return r;
}

} // namespace core
