#pragma once
// The virtual board as a child process of a test, on a pseudo-terminal mapped as a COM
// port of the test's program folder; control commands go to its standard input, and
// its transcript tells what crossed the line. Header only: each test names the program
// through its own BOARDSIM_PATH.
#include "Support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <sys/stat.h>

namespace fx {

class Board {
public:
    Board(const ProgramDir& prog, int com, const QStringList& extra = {})
    {
        const QString ready =
            QString::fromStdString(prog.path("board" + std::to_string(com) + ".ready"));
        transcript = QString::fromStdString(prog.path("board" + std::to_string(com) + ".log"));
        ::mkdir(prog.path("ports").c_str(), 0755);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(BOARDSIM_PATH,
                   QStringList{"--link",
                               QString::fromStdString(prog.path("ports/COM" + std::to_string(com))),
                               "--ready-file", ready, "--transcript", transcript, "--loader-wait",
                               "50"} +
                       extra);
        QVERIFY(proc.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 5000);
    }
    ~Board()
    {
        proc.write("quit\n");
        if (!proc.waitForFinished(2000))
            proc.kill();
    }
    void control(const QString& line) { proc.write((line + "\n").toUtf8()); }
    // Commands the board received, in order.
    QStringList received() const { return entries('<'); }
    // What the board noted about itself, up to a colon ("line up", "cable pulled ...").
    QStringList notes() const
    {
        QStringList out;
        for (const QString& n : entries('-'))
            out << n.section(':', 0, 0);
        return out;
    }
    // The transcript's lines of one direction: "SECONDS DIR TEXT", seconds right-aligned.
    QStringList entries(char dir) const
    {
        QStringList out;
        for (const QString& l : exchange())
            if (l.startsWith(QChar(dir)))
                out << l.mid(1);
        return out;
    }
    // Both directions in the order they happened, each line its direction mark followed by
    // its text: "<Reset", ">" for an empty line the board sent.
    QStringList exchange() const
    {
        static const QRegularExpression line("^\\s*\\S+ (\\S)(?: (.*?))?(?:  # .*)?$");
        QFile f(transcript);
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromLatin1(raw));
            if (m.hasMatch())
                out << m.captured(1) + m.captured(2).trimmed();
        }
        return out;
    }
    QProcess proc;
    QString transcript;
};

} // namespace fx
