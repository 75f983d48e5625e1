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
// record like the other members.
class Flag {
public:
    Flag(bool v = false) : v_(v) {}
    Flag(const Flag& o) : v_(o.v_.load()) {}
    Flag& operator=(const Flag& o)
    {
        v_.store(o.v_.load());
        return *this;
    }
    Flag& operator=(bool v)
    {
        v_.store(v);
        return *this;
    }
    operator bool() const { return v_.load(); }

private:
    std::atomic<bool> v_;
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

// Reads every key with its default; a missing or broken file gives the defaults.
void readSettings(const platform::IniFile& ini, RS232C& p, DownloadSettings& d);
// Writes the twelve keys in their order; stops at the first key that fails and returns
// false with the reason in *error.
bool writeSettings(platform::IniFile& ini, const RS232C& p, const DownloadSettings& d,
                   std::string* error);

// The program's path with the extension of its file name replaced by ".ini".
std::string settingsPathFor(const std::string& programPath);

} // namespace core
