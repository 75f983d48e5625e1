#pragma once
#include <QWidget>

namespace platform {

// Placement rules of the windows: each child carries an alignment and is laid out in
// its parent like the class library did: Top children stack from the top, Bottom from
// the bottom, then Left and Right, and Client fills what is left. Within one alignment
// the current position decides the order. Hidden children take no room.
enum class Align { None, Top, Bottom, Left, Right, Client };
void setAlign(QWidget* w, Align a);
Align align(const QWidget* w);
// Lays out the aligned children of parent now; installAligner() does it on every
// resize and on every show or hide of a child.
void realign(QWidget* parent);
void installAligner(QWidget* parent);

} // namespace platform
