#pragma once
// The look of both programs and the standard colours their windows name.
#include <QColor>

class QAbstractScrollArea;

namespace platform {

// The program's look "Slate Classico": a slate palette on Qt's Fusion style, carried in
// the program. Returns false (and leaves the system look) when it cannot be applied.
bool applySlateClassico();

// Tells Qt that the area's scroll bars paint their whole area, which they do: a bar
// that changes often then repaints alone, without the window's panels behind it.
void markBarsOpaque(QAbstractScrollArea* area);

// Keeps Qt's painting from handing parts of large fills to a crowd of pool threads:
// for widgets this small, waking them costs more than the fill (the program gives the
// pool no work of its own).
void limitPaintThreads();

// Standard colours the windows name.
namespace clr {
inline const QColor Red{255, 0, 0};
inline const QColor Silver{192, 192, 192};
inline const QColor Blue{0, 0, 255};
inline const QColor Black{0, 0, 0};
inline const QColor Yellow{255, 255, 0};
inline const QColor Cream{255, 251, 240};
} // namespace clr

} // namespace platform
