// Arbitrary settings files: reading every key must never crash, and a write must keep
// the file readable with the value it wrote.
#include "IniFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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
    if (ini.writeString("COMPORT", "PortName", "COM9")) {
        if (platform::IniFile(path).readString("COMPORT", "PortName", "") != "COM9")
            std::abort();
        // A byte-order mark stays in front, and only where the file had one. A UTF-16 file
        // is read decoded, and what follows its mark may itself decode to one.
        const std::string_view bom = "\xEF\xBB\xBF";
        const std::string_view in(reinterpret_cast<const char*>(data), size);
        if (in.substr(0, 2) == "\xFF\xFE" || in.substr(0, 2) == "\xFE\xFF")
            return 0;
        const bool hadBom = in.substr(0, 3) == bom;
        char head[3] = {};
        FILE* f = std::fopen(path.c_str(), "rb");
        const bool hasBom = f && std::fread(head, 1, 3, f) == 3 && std::string_view(head, 3) == bom;
        if (f)
            std::fclose(f);
        if (hadBom != hasBom)
            std::abort();
    }
    return 0;
}
