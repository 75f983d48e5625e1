/*
 * Finds the INI file from the program's path, reads the settings and decodes their bytes.
 * readMenuSettings() passes each value through profileText(), which tries UTF-8 first and falls
 * back to code page 932, and then converts the path values with fromWindowsPath(). A missing
 * APP_FILE gets its default from defaultAppFile().
 */
#include "MenuSettings.h"

#include "CommandLine.h"
#include "IniFile.h"
#include "TextCodec.h"

#include <QFile>

QString menuIniPath(const QString& programPath) { return programPath + QStringLiteral(".ini"); }

QString programFolder(const QString& programPath)
{
    // The slash stays, so callers can append a name directly; a path without one gives an empty
    // folder.
    const qsizetype slash = programPath.lastIndexOf(u'/');
    return slash < 0 ? QString() : programPath.left(slash + 1);
}

QString defaultAppFile(const QString& programPath)
{
    QString path = programFolder(programPath) + QStringLiteral("qvzApp/Setup.exe");
    if (path.contains(u' ') || path.contains(u'\t'))
        return u'"' + path + u'"';
    return path;
}

namespace {

// Whether the last byte is the lead byte of a code page 932 pair whose second byte the
// cut took away.
bool endsInsidePair(std::string_view bytes)
{
    // The scan has to start at the front, because a second byte may lie in the lead range too. The
    // bytes 82 A0 82 move i to 2 and then to 4, past the size of 3, so the last byte lacks its
    // partner.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        i += lead ? 2 : 1;
    }
    return i > bytes.size();
}

} // namespace

QString profileText(std::string_view bytes, std::size_t cutAt)
{
    if (platform::isValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    // Only a value that fills the limit exactly can have been cut; a shorter one that is not valid
    // UTF-8 goes straight to code page 932.
    if (bytes.size() == cutAt) {
        // Back off over continuation bytes to the lead byte of the last sequence.
        std::size_t lead = bytes.size();
        for (int k = 0; k < 3 && lead > 0; ++k) {
            --lead;
            if ((static_cast<unsigned char>(bytes[lead]) & 0xC0) != 0x80)
                break;
        }
        const std::string_view head = bytes.substr(0, lead);
        // The bytes before the last lead byte must be valid UTF-8 by themselves. For a value
        // ending in E3 81, the start of a three-byte character, those two bytes are dropped and
        // the rest is kept.
        if (lead > 0 && lead + 4 > bytes.size() &&
            (static_cast<unsigned char>(bytes[lead]) & 0xC0) == 0xC0 && platform::isValidUtf8(head))
            return QString::fromUtf8(head.data(), qsizetype(head.size()));
    }
    if (bytes.size() == cutAt && endsInsidePair(bytes))
        bytes.remove_suffix(1);
    return QString::fromStdString(platform::cp932ToUtf8(bytes));
}

MenuSettings readMenuSettings(const QString& programPath)
{
    const platform::IniFile ini(QFile::encodeName(menuIniPath(programPath)).toStdString());
    // The default is handed over as UTF-8, which profileText() recognises first, so a folder name
    // outside ASCII survives the round trip.
    const auto read = [&](const char* key, const QString& def = {}) {
        return profileText(ini.readString("FILE", key, def.toStdString()),
                           platform::IniFile::kMaxValue);
    };
    MenuSettings s;
    // Command lines keep their text: only their program name is a path (Launch.h).
    s.QVZ_LOGO = fromWindowsPath(read("QVZ_LOGO"));
    s.APP_NAME = read("APP_NAME");
    s.APP_FILE = read("APP_FILE", defaultAppFile(programPath));
    s.APP_IMG_ = fromWindowsPath(read("APP_IMG_"));
    s.APP_CMT_ = read("APP_CMT_");
    s.USB_PATH = fromWindowsPath(read("USB_PATH"));
    s.USB_FILE = read("USB_FILE");
    s.USB_CMT_ = fromWindowsPath(read("USB_CMT_"));
    s.DOC_PATH = fromWindowsPath(read("DOC_PATH"));
    s.DOC_CMT_ = read("DOC_CMT_");
    s.URL_ADRS = read("URL_ADRS");
    return s;
}
