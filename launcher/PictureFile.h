#pragma once
// Picture files as the menu's image controls load them: the format comes from the
// file's extension (bmp, ico, jpg, jpeg, png), not from its contents, and a file that
// does not load (also one cut short, which the decoders would pad) gives a sentence for
// the platform's error box.
#include <QImage>
#include <QString>

bool loadPicture(const QString& path, QImage* picture, QString* error);
