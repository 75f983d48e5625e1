#pragma once
// The link settings record and its INI file (sections COMPORT and FILE, key names of
// eight characters filled with underscores).
#include <atomic>
#include <string>

namespace platform {
class IniFile;
}

namespace core {

// A boolean shared by the GUI thread and the receive thread; copied by value with the
// record like the other members. A flag may carry a hook run whenever it is set true,
// on the thread that sets it (the flags that end the receive thread wake it so); the
// hook stays with the flag object and is never copied.
class Flag {
public:
    using Hook = void (*)(void* context);
    Flag(bool v = false, Hook onRaise = nullptr, void* context = nullptr)
        : v_(v), onRaise_(onRaise), context_(context)
    {
    }
    Flag(const Flag& o) : v_(o.v_.load()) {}
    Flag& operator=(const Flag& o) { return this == &o ? *this : *this = o.v_.load(); }
    Flag& operator=(bool v)
    {
        v_.store(v);
        if (v && onRaise_)
            onRaise_(context_);
        return *this;
    }
    operator bool() const { return v_.load(); }
    void setHook(Hook onRaise, void* context)
    {
        onRaise_ = onRaise;
        context_ = context;
    }

private:
    std::atomic<bool> v_;
    Hook onRaise_ = nullptr;
    void* context_ = nullptr;
};

struct RS232C {
    std::string PortName;
    int BaudRate = 0;
    int ByteSize = 0;
    int StopBits = 0;
    std::string Parity;
    std::string SendHead;
    std::string SendDlmt;
    std::string RecvHead;
    std::string RecvDlmt;
    unsigned RecvTout = 0;
    bool RtsControl = false;
    Flag PortOpen;
    Flag ThreadRunning;
    Flag CommError;
};

struct DownloadSettings {
    std::string HexFileName;
    int AckLno = 0;
};

// The speed a port opens at for BaudRate: one of the speeds the line offers, 9600 for
// any other value.
int lineBaudRate(int baudRate);

// Reads every key with its default; a missing or broken file gives the defaults.
void readSettings(const platform::IniFile& ini, RS232C& p, DownloadSettings& d);
// Writes the twelve keys in their order, in one replace of the file; false with the
// reason in *error when it fails, and the file is as it was.
bool writeSettings(platform::IniFile& ini, const RS232C& p, const DownloadSettings& d,
                   std::string* error);

} // namespace core
