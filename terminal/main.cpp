// Pelmora: the board terminal.
#include "Application.h"
#include "D_Com.h"
#include "D_Download.h"
#include "D_Main.h"
#include "D_Msg.h"
#include "MsgBox.h"
#include "Widgets.h"

#include <exception>

int main(int argc, char* argv[])
{
    platform::Application app(argc, argv);
    app.setApplicationName("Pelmora");
    app.setTitle(kAppTitle);
    ProgramPath = QCoreApplication::applicationFilePath().toLocal8Bit().toStdString();
    platform::applySlateClassico(); // the system look stays when it cannot be applied
    platform::limitPaintThreads();
    try {
        frmMain = new TfrmMain;
        frmCom = new TfrmCom(frmMain);
        frmDownload = new TfrmDownload(frmMain);
        frmMsg = new TfrmMsg(frmMain);
        frmMain->show();
        const int rc = app.exec();
        delete frmMain;
        frmMain = nullptr;
        return rc == 0 ? 0 : rc;
    } catch (const std::exception& e) {
        platform::Application::showException(QString::fromLocal8Bit(e.what()), kAppTitle);
    } catch (...) {
        platform::Application::showException(QString(), kAppTitle);
    }
    return 1;
}
