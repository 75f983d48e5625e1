// Runs the terminal's windows for one step in a process of its own, so that tests can
// run it as a user whom file modes bind (root passes them all). Prints what the user
// would see on stdout, one "key=value" a line; exit status 0, 2 for bad use.
//   terminal_helper uid            the effective user id
//   terminal_helper save PROGRAM   starts as PROGRAM, sets COM9, quits (which saves)
//   terminal_helper scan PROGRAM   starts as PROGRAM and presses the connection button
//   terminal_helper list PROGRAM   starts as PROGRAM and opens the port setup dialog
#include "D_Com.h"
#include "D_ComSetup.h"
#include "D_Main.h"
#include "OnSetupDialog.h"
#include "Support.h"

#include <QApplication>
#include <QComboBox>
#include <cstdio>
#include <unistd.h>

namespace {

void print(const char* key, const QString& value)
{
    std::printf("%s=%s\n", key, value.toUtf8().replace('\n', "\\n").constData());
}

void printStatus()
{
    print("status", frmMain->sBar->panelText(1));
    print("tip", frmMain->sBar->toolTip());
}

int scan()
{
    frmMain->show();
    QString box;
    {
        fx::ModalAnswer answer([&](QWidget* w) {
            box = fx::messageBoxText(w);
            w->close();
        });
        fx::ui::click("btnConnect");
    }
    printStatus();
    print("box", box);
    return 0;
}

int list()
{
    frmMain->show();
    OnSetupDialog listed(OnSetupDialog::listed, [](TfrmCom* d) {
        print("ports", QString::number(d->cmbPort->count()));
        print("porttip", d->cmbPort->toolTip());
        d->done(QDialog::Rejected);
    });
    frmMain->mmComPort->trigger();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "uid" && argc == 2) {
        std::printf("%u\n", unsigned(::geteuid()));
        return 0;
    }
    if (argc != 3 || (cmd != "save" && cmd != "scan" && cmd != "list")) {
        std::fputs("usage: terminal_helper uid | save|scan|list PROGRAM\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    ProgramPath = argv[2];
    fx::createWindows();
    int rc = 0;
    if (cmd == "save") {
        ComParam.PortName = "COM9";
        frmMain->mmQuit->trigger();
        print("file", QString::fromStdString(SettingsFileName()));
        printStatus();
    } else {
        rc = cmd == "scan" ? scan() : list();
    }
    fx::destroyWindows();
    return rc;
}
