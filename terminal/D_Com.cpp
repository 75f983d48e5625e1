// The windows' link and the names that reach it.
#include "D_Com.h"

// Forwards free functions and global names to a single Link, with the references aliasing its
// members, so a write through either route changes the same state.
Link& windowLink()
{
    // Built on the first call, so the references below can bind during static initialisation
    // without depending on the order of source files.
    static Link link;
    return link;
}

// Another file's static initialiser may run before these are bound; there, only windowLink() is
// sure to work.
core::RS232C& ComParam = windowLink().ComParam;
std::string& HexFileName = windowLink().HexFileName;
int& AckLno = windowLink().AckLno;
std::shared_ptr<platform::SerialDevice>& PortHandle = windowLink().PortHandle;
std::unique_ptr<TRecvThread>& RecvThread = windowLink().RecvThread;
core::Flag& ResponseSeen = windowLink().ResponseSeen;
core::Flag& ShowErrors = windowLink().ShowErrors;
core::Flag& LoaderError = windowLink().LoaderError;

void LoadSettings() { windowLink().LoadSettings(); }
void SaveSettings() { windowLink().SaveSettings(); }
bool OpenPort(bool withReader) { return windowLink().OpenPort(withReader); }
void ClosePort() { windowLink().ClosePort(); }
void SendText(const std::string& text) { windowLink().SendText(text); }
void ShowPortName() { windowLink().ShowPortName(); }
void ScanPorts(const std::string& probe) { windowLink().ScanPorts(probe); }
bool WaitResponse(unsigned limit) { return windowLink().WaitResponse(limit); }
bool WaitResponse(unsigned limit, const std::function<bool()>& giveUp)
{
    return windowLink().WaitResponse(limit, giveUp);
}
void ExpectAnswer(bool expected) { windowLink().ExpectAnswer(expected); }
void AbortScan() { windowLink().AbortScan(); }
bool Probing() { return windowLink().Probing(); }
// Goes through the thread's own link, not windowLink(), so thread must not be null.
void RecvDispatch(TRecvThread* thread) { thread->link().RecvDispatch(*thread); }
