// The install menu's reading of its INI file and its splitting of command lines, with
// no window: every value of any bytes, and command lines of any text.
#include "CommandLine.h"
#include "FileText.h"
#include "FuzzTree.h"
#include "Launch.h"
#include "MenuSettings.h"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const QString line = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));

    const CommandLine cut = splitCommandLine(line);
    if (!line.endsWith(cut.rest) || cut.rest.size() > line.size())
        std::abort();
    if (!cut.rest.isEmpty() && (cut.rest.front() == ' ' || cut.rest.front() == '\t'))
        std::abort();
    const QString target = desktopTarget(cut.rest, "/home/user");
    if (target.isEmpty() || target.startsWith('-'))
        std::abort();

    (void)textFileLines(QByteArray(bytes.data(), qsizetype(bytes.size())));
    (void)profileText(bytes, data[0] % (bytes.size() + 1));

    // The same bytes as the menu's INI file, as it reads it at start.
    if (data[0] & 1) {
        fuzz::clearScratch();
        const std::string program = fuzz::scratch() + "/Lumivane";
        fuzz::putFile(program + ".ini", bytes);
        (void)readMenuSettings(QString::fromStdString(program));
    }
    return 0;
}
