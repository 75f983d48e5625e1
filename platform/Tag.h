#pragma once
// Small integers a window keeps on its controls as state flags, as the class library's
// controls carried them.
#include <QObject>
#include <QVariant>

namespace platform {

inline int tag(const QObject* o) { return o->property("Tag").toInt(); }
inline void setTag(QObject* o, int v) { o->setProperty("Tag", v); }

} // namespace platform
