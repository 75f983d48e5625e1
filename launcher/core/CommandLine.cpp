#include "CommandLine.h"

namespace {

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

} // namespace

CommandLine splitCommandLine(const QString& line)
{
    CommandLine out;
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n && isBlank(line[i]))
        ++i;

    bool grouped = false;
    for (; i < n && (grouped || !isBlank(line[i])); ++i) {
        if (line[i] == u'"')
            grouped = !grouped;
        else
            out.program += line[i];
    }
    qsizetype restFrom = i;
    while (restFrom < n && isBlank(line[restFrom]))
        ++restFrom;
    out.rest = line.mid(restFrom);

    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        QString arg;
        grouped = false;
        while (i < n && (grouped || !isBlank(line[i]))) {
            const QChar c = line[i];
            if (c == u'\\') {
                qsizetype j = i;
                while (j < n && line[j] == u'\\')
                    ++j;
                const qsizetype slashes = j - i;
                if (j < n && line[j] == u'"') {
                    arg += QString(slashes / 2, u'\\');
                    if (slashes % 2) {
                        arg += u'"';
                        ++j;
                    }
                } else {
                    arg += QString(slashes, u'\\');
                }
                i = j;
            } else if (c == u'"') {
                if (grouped && i + 1 < n && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                } else {
                    grouped = !grouped;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        out.arguments << arg;
    }
    return out;
}
