/*
 * Moves the link and download settings between their records and the INI file, and maps a stored
 * speed to one the line can use. Reading and writing use the same sections and key names, so a key
 * changed on one side must change on the other.
 */
#include "Settings.h"

#include "IniFile.h"

namespace core {

namespace {
constexpr const char* kPort = "COMPORT";
constexpr const char* kFile = "FILE";
} // namespace

// Fills only the stored members; RtsControl and the three flags keep their values. Numbers are
// taken as read, without a range check here.
void readSettings(const platform::IniFile& ini, RS232C& p, DownloadSettings& d)
{
    p.PortName = ini.readString(kPort, "PortName", "COM1");
    p.BaudRate = ini.readInteger(kPort, "BaudRate", 115200);
    p.ByteSize = ini.readInteger(kPort, "ByteSize", 8);
    p.StopBits = ini.readInteger(kPort, "StopBits", 1);
    p.Parity = ini.readString(kPort, "Parity__", "NONE");
    p.SendHead = ini.readString(kPort, "SendHead", "NONE");
    p.SendDlmt = ini.readString(kPort, "SendDlmt", "CRLF");
    p.RecvHead = ini.readString(kPort, "RecvHead", "NONE");
    p.RecvDlmt = ini.readString(kPort, "RecvDlmt", "CRLF");
    // A negative number wraps to a large unsigned value; writeSettings casts it back to int, so -1
    // is saved as "-1" again.
    p.RecvTout = static_cast<unsigned>(ini.readInteger(kPort, "RecvTout", 100));
    d.HexFileName = ini.readString(kFile, "HexFile_", "");
    d.AckLno = ini.readInteger(kFile, "AckLno__", 15);
}

bool writeSettings(platform::IniFile& ini, const RS232C& p, const DownloadSettings& d,
                   std::string* error)
{
    // These named strings stay alive until writeStrings returns, whatever form its entries hold
    // the values in.
    const std::string baud = std::to_string(p.BaudRate), bytes = std::to_string(p.ByteSize),
                      stop = std::to_string(p.StopBits), tout = std::to_string(int(p.RecvTout)),
                      ack = std::to_string(d.AckLno);
    // One replace: a save cut short leaves the old settings, not a mix.
    return ini.writeStrings({{kPort, "PortName", p.PortName},
                             {kPort, "BaudRate", baud},
                             {kPort, "ByteSize", bytes},
                             {kPort, "StopBits", stop},
                             {kPort, "Parity__", p.Parity},
                             {kPort, "SendHead", p.SendHead},
                             {kPort, "SendDlmt", p.SendDlmt},
                             {kPort, "RecvHead", p.RecvHead},
                             {kPort, "RecvDlmt", p.RecvDlmt},
                             {kPort, "RecvTout", tout},
                             {kFile, "HexFile_", d.HexFileName},
                             {kFile, "AckLno__", ack}},
                            error);
}

// The record keeps the number from the file, and only the result here is limited: 57600 stays
// 57600, while 14400 gives 9600.
int lineBaudRate(int baudRate)
{
    switch (baudRate) {
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
    case 56000:
    case 57600:
    case 76800:
    case 115200: return baudRate;
    default: return 9600;
    }
}

} // namespace core
