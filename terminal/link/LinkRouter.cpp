// The router: every complete board message enters the program's logic here.
#include "Link.h"
#include "Render.h"

void Link::RecvDispatch(TRecvThread& thread)
{
    const std::string text =
        core::renderMessage(thread.Msg.data(), std::size_t(thread.Msg.length()));
    thread.Msg.clear();
    const core::Route route =
        core::routeMessage(text, owner_ == LineOwner::Download, owner_ == LineOwner::Probe);
    if (route.to == core::RouteTo::Download)
        emit loaderMessage(route.step, text);
    else if (route.to == core::RouteTo::Main)
        emit boardReport(route.step, text); // the handlers get the text without a time stamp
    if (route.responseSeen)
        ResponseSeen = true;
}
