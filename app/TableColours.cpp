/*
 * Maps each of the merge rules' cell states to its fixed table colour, taken from the header's
 * constants.
 */
#include "app/TableColours.h"

namespace ardel {

QColor CellColour(TCellState state)
{
    switch (state) {
    case TCellState::ListNew:
        return kColourListNew;
    case TCellState::ListOld:
        return kColourListOld;
    case TCellState::Connected:
        return kColourStatusConnected;
    case TCellState::Idle:
        return kColourStatusIdle;
    case TCellState::OutsideSubnet:
        return kColourOutsideSubnet;
    case TCellState::Plain:
        break;
    }
    // Any value not listed in the switch also ends here, as an invalid colour.
    return QColor();
}

} // namespace ardel
