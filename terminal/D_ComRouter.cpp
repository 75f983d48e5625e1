// The router: every complete board message enters the program's logic here.
#include "D_Com.h"

#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "Render.h"
#include "Router.h"
#include "Text.h"

namespace {

void loaderStep(core::RouteStep step, const QString& shown)
{
    switch (step) {
    case core::RouteStep::LoaderAnnounced:
        // Only a reset the user started is answered: a board that restarts for another
        // reason (the scan's probe, the reset after a finished update) must not be erased.
        if (!frmDownload->AnswersLoader())
            break;
        SendText("ErasePage:" + core::zeroPad(ErasePageCount, 3));
        frmDownload->SetDownloadState(2);
        if (frmMsg)
            frmMsg->CloseIfActive();
        frmDownload->ShowStatus(3, shown);
        SendText("Download Ready ?");
        break;
    case core::RouteStep::EraseProgress: frmDownload->ShowStatus(3, shown); break;
    case core::RouteStep::LoaderReady: frmDownload->LoaderReady(); break;
    case core::RouteStep::LoaderError:
        LoaderError = true;
        frmDownload->LoaderFailed();
        break;
    default: break;
    }
}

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
    thread->Msg.clear();
    const core::Route route =
        core::routeMessage(text, frmDownload && frmDownload->isVisible(), Probing);
    if (route.to == core::RouteTo::Download) {
        const QString shown = fromBoard(text);
        loaderStep(route.step, shown);
        frmDownload->AppendLog(shown);
    } else if (route.to == core::RouteTo::Main && frmMain) {
        mainStep(route.step, text); // the handlers get the text without a time stamp
    }
    if (route.responseSeen)
        ResponseSeen = true;
    if (route.to == core::RouteTo::Main && frmMain)
        frmMain->AppendLog(fromBoard(text));
}
