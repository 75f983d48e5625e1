#pragma once
// The menu's eleven settings and how they are read from the INI file beside the
// program: section FILE, profile conventions (platform::IniFile), each value decoded
// from 8-bit text, UTF-8 when it is valid UTF-8 and code page 932 otherwise. The path
// values (pictures, driver folder and explanation, documents) written with '\\' and no
// '/' are read with '/' between their folders, as media kept for Windows have them.
#include <QString>
#include <string_view>

struct MenuSettings {
    QString QVZ_LOGO; // logo picture
    QString APP_NAME; // caption of the application group
    QString APP_FILE; // command line of the setup program
    QString APP_IMG_; // application picture
    QString APP_CMT_; // install explanation
    QString USB_PATH; // folder of the driver installer, ending in '/'
    QString USB_FILE; // installer below USB_PATH, with its arguments
    QString USB_CMT_; // explanation text file below USB_PATH
    QString DOC_PATH; // documents folder
    QString DOC_CMT_; // documents explanation
    QString URL_ADRS; // the maker's web page
};

// The program's own path with ".ini" appended: the program file has no extension.
QString menuIniPath(const QString& programPath);
// The program's folder with its final '/'.
QString programFolder(const QString& programPath);
// What App. Install starts when APP_FILE is absent: the setup program beside the menu,
// quoted when the folder has blanks, as the command line would split it otherwise.
QString defaultAppFile(const QString& programPath);

MenuSettings readMenuSettings(const QString& programPath);

// One 8-bit value as text. A value that the length cut ended inside a character, UTF-8
// or code page 932, loses that partial character.
QString profileText(std::string_view bytes, std::size_t cutAt);
