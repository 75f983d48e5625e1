// Arbitrary settings files: reading every key must never crash, and a write must keep
// the file readable with the value it wrote.
#include "IniFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string path = [] {
        char tmpl[] = "/tmp/fuzz_ini_XXXXXX";
        static std::string dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::atexit([] {
            ::unlink((dir + "/Pelmora.ini").c_str());
            ::rmdir(dir.c_str());
        });
        return dir + "/Pelmora.ini";
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    platform::IniFile ini(path);
    for (const char* key : {"PortName", "BaudRate", "Parity__", "RecvTout"}) {
        ini.readString("COMPORT", key, "def");
        ini.readInteger("COMPORT", key, 7);
    }
    if (ini.writeString("COMPORT", "PortName", "COM9") &&
        platform::IniFile(path).readString("COMPORT", "PortName", "") != "COM9")
        std::abort();
    return 0;
}
