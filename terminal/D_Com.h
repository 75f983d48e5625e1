#pragma once
// The windows' serial link: one Link for the windows of the process, reached through the
// names every window uses. The link itself lives in link/ and knows no window.
#include "Link.h"

#include <functional>
#include <memory>
#include <string>

// The link the windows share; it exists before the first window and outlives the last.
Link& windowLink();

// Its state, by the names the windows know.
extern core::RS232C& ComParam;
extern std::string& HexFileName;
extern int& AckLno;
extern std::shared_ptr<platform::SerialDevice>& PortHandle;
extern std::unique_ptr<TRecvThread>& RecvThread;
extern core::Flag& ResponseSeen;
extern core::Flag& ShowErrors;
extern core::Flag& LoaderError;

// Its operations.
void LoadSettings();
void SaveSettings();
bool OpenPort(bool withReader);
void ClosePort();
void SendText(const std::string& text);
void ShowPortName();
void ScanPorts(const std::string& probe);
bool WaitResponse(unsigned limit);
bool WaitResponse(unsigned limit, const std::function<bool()>& giveUp);
// An answer is awaited outside WaitResponse (the download's acknowledgements).
void ExpectAnswer(bool expected);
void AbortScan();
bool Probing(); // a scan runs
void RecvDispatch(TRecvThread* thread);
