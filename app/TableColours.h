// The colours the device table shows for the merge rules' cell states.
#pragma once

#include "app/core/DeviceTable.h"

#include <QColor>

namespace ardel {

inline const QColor kColourListNew{201, 251, 151};       // light green, with "új"
inline const QColor kColourListOld{251, 251, 151};       // light yellow, with "régi"
inline const QColor kColourStatusConnected{0, 255, 0};   // lime: TCP 1001 connection
inline const QColor kColourStatusIdle{0, 128, 0};        // green
inline const QColor kColourOutsideSubnet{238, 238, 238}; // light grey

// Invalid for TCellState::Plain: the view's own background.
QColor CellColour(TCellState state);

} // namespace ardel
