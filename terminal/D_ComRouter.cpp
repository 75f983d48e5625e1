// The router: every complete board message enters the program's logic here.
#include "D_Com.h"

#include "D_Download.h"
#include "D_Main.h"
#include "Render.h"
#include "Router.h"
#include "Text.h"

namespace {

// The only caller tests frmMain first, because it is dereferenced here without a check. A step
// that has no handler ends in the default case and does nothing.
void mainStep(core::RouteStep step, const std::string& text)
{
    switch (step) {
    case core::RouteStep::Ver: frmMain->RecvVer(text); break;
    case core::RouteStep::Out: frmMain->RecvOut(text); break;
    case core::RouteStep::OutMode: frmMain->RecvOutMode(text); break;
    case core::RouteStep::OutPort: frmMain->RecvOutPort(text); break;
    default: break;
    }
}

} // namespace

void RecvDispatch(TRecvThread* thread)
{
    const std::string text =
        core::renderMessage(thread->Msg.data(), std::size_t(thread->Msg.length()));
    // The text is a string of its own by now, so the thread's buffer can be emptied before a
    // handler runs.
    thread->Msg.clear();
    const core::Route route =
        core::routeMessage(text, frmDownload && frmDownload->isVisible(), Probing);
    if (route.to == core::RouteTo::Download) {
        frmDownload->LoaderMessage(route.step, text);
    } else if (route.to == core::RouteTo::Main && frmMain) {
        mainStep(route.step, text); // the handlers get the text without a time stamp
    }
    // The flag is raised only after the handler has returned, and the log entry follows last.
    if (route.responseSeen)
        ResponseSeen = true;
    if (route.to == core::RouteTo::Main && frmMain)
        frmMain->AppendLog(fromBoard(text));
}
