#pragma once
// Controls where the form designer put them (left, top, width, height inside the
// parent), known by their object names as tests and screen readers find them.
#include <QWidget>

namespace platform {

template <class W> W* placed(W* w, const char* name, int x, int y, int width, int height)
{
    w->setObjectName(name);
    w->setGeometry(x, y, width, height);
    return w;
}

template <class W> W* make(QWidget* parent, const char* name, int x, int y, int width, int height)
{
    return placed(new W(parent), name, x, y, width, height);
}

} // namespace platform
