// Event sounds: the sound library costs nothing until a sound is asked for.
#include "Sound.h"

#include <QTest>
#include <dlfcn.h>

namespace {

bool libraryLoaded()
{
    void* lib = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (lib)
        ::dlclose(lib);
    return lib != nullptr;
}

} // namespace

class tst_sound : public QObject {
    Q_OBJECT
private slots:
    void libraryOpensWithTheFirstSound();
};

void tst_sound::libraryOpensWithTheFirstSound()
{
    // A sound server that is named but not there: the library is opened, finds no
    // server, and the sound is skipped.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse");
    {
        platform::EventSound sound;
        QVERIFY(!libraryLoaded());
        sound.play("complete");
        QTRY_VERIFY(libraryLoaded());
        sound.play("bell"); // after a failed open, a later sound is skipped as well
    }                       // joins the worker: a hang here fails the test by its time-out
}

QTEST_GUILESS_MAIN(tst_sound)
#include "tst_sound.moc"
