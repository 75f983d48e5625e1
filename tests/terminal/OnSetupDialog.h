#pragma once
// Acts once on the port setup dialog while it runs modally (its exec() holds the caller):
// as soon as the dialog is the active modal window and ready(dialog) holds, act(dialog)
// runs, from the dialog's own event loop.
#include "D_Com.h"
#include "D_ComSetup.h"
#include "Widgets.h"

#include <QApplication>
#include <QProgressBar>
#include <QTimer>
#include <functional>

class OnSetupDialog {
public:
    OnSetupDialog(const std::function<bool(TfrmCom*)>& ready,
                  const std::function<void(TfrmCom*)>& act)
    {
        timer_.setInterval(0); // every pass of the loop, so also every step of a listing
        QObject::connect(&timer_, &QTimer::timeout, [this, ready, act] {
            auto* d = qobject_cast<TfrmCom*>(QApplication::activeModalWidget());
            if (!d || !ready(d))
                return;
            timer_.stop();
            ran = true;
            act(d);
        });
        timer_.start();
    }
    bool ran = false;

    // The states to act in.
    static bool listing(TfrmCom* d) { return d->Listing() && d->prgBar->isVisible(); }
    static bool listed(TfrmCom* d) { return platform::tag(d) == 1 && !d->Listing(); }

private:
    QTimer timer_;
};
