/*
 * Puts a filter in front of Qt's message handler, with the switch read from the environment once
 * at installation.
 */
#include "QtMessages.h"

#include <QtGlobal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

QtMessageHandler passOn = nullptr;
bool debug = false;

void filter(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (debug || type == QtFatalMsg)
        passOn(type, context, message);
}

} // namespace

void quietQtMessages(const char* debugVariable)
{
    const char* v = std::getenv(debugVariable);
    debug = v && *v && std::strcmp(v, "0") != 0;
    // Call this once: a second call would get filter back as passOn, which would then call itself.
    passOn = qInstallMessageHandler(filter);
}

} // namespace platform
