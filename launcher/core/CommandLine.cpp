/*
 * Cuts command lines by scanning them once from left to right with an index and a flag for an open
 * quote group. splitCommandLine() takes the program name and hands the remaining text to
 * splitArguments(), which has the fuller quote and backslash rules. programChoices() starts from
 * that result and adds longer readings of an unquoted line. The functions keep no state and report
 * no errors: odd input still gives a result.
 */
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
    // A quote may open in the middle of a word: ab"c d"e reads as the program name abc de.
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
    out.arguments = splitArguments(out.rest);
    return out;
}

QStringList splitArguments(const QString& line)
{
    QStringList out;
    const qsizetype n = line.size();
    qsizetype i = 0;
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        QString arg;
        bool grouped = false;
        while (i < n && (grouped || !isBlank(line[i]))) {
            const QChar c = line[i];
            if (c == u'\\') {
                qsizetype j = i;
                while (j < n && line[j] == u'\\')
                    ++j;
                const qsizetype slashes = j - i;
                // Three backslashes and a quote give one backslash and a literal quote, and j
                // steps past the quote. With two, the quote stays at j, and the next turn of the
                // loop lets it open or close a group.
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
        // Added even when empty, so a pair of quotes alone passes an empty argument.
        out << arg;
    }
    return out;
}

QList<CommandLine> programChoices(const QString& line)
{
    const CommandLine first = splitCommandLine(line);
    QList<CommandLine> out{first};
    const qsizetype n = line.size();
    qsizetype start = 0;
    while (start < n && isBlank(line[start]))
        ++start;
    qsizetype end = start;
    while (end < n && !isBlank(line[end]))
        ++end;
    // A quote in the first word settles where the name ends, so there is nothing else to try.
    if (line.mid(start, end - start).contains(u'"'))
        return out;
    // Each turn takes in one more word. The line C:\My App\a.exe /s gives C:\My, then C:\My
    // App\a.exe, then the whole line as the name; the blanks between words are kept as written.
    for (;;) {
        qsizetype next = end;
        while (next < n && isBlank(line[next]))
            ++next;
        if (next >= n)
            break;
        qsizetype wordEnd = next;
        while (wordEnd < n && !isBlank(line[wordEnd]))
            ++wordEnd;
        if (line.mid(next, wordEnd - next).contains(u'"'))
            break;
        end = wordEnd;
        CommandLine longer;
        longer.program = line.mid(start, end - start);
        qsizetype restFrom = end;
        while (restFrom < n && isBlank(line[restFrom]))
            ++restFrom;
        longer.rest = line.mid(restFrom);
        longer.arguments = splitArguments(longer.rest);
        out << longer;
    }
    return out;
}

QString fromWindowsPath(const QString& path)
{
    // A path that already has a '/' is not converted, so a caller that joins a folder in front
    // must convert its part first.
    if (!path.contains(u'\\') || path.contains(u'/'))
        return path;
    return QString(path).replace(u'\\', u'/');
}
