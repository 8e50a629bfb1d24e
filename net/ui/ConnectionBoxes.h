// The selection dialog's check boxes over the endpoints' address list: one
// box per address, shown from the selection before the dialog opens and
// written back to it when the user confirms. The list itself has no widgets.
#pragma once

#include "net/ui/frm_netparam.h"

#include <vector>

namespace ardel {

class TUDPComms;

class TConnectionBoxes {
public:
    TConnectionBoxes(TUDPComms &comms, TCheckBoxParent &parent, TCheckBoxTemplate geometry);

    // One unchecked box per address of the list, stacked under the template.
    void Build();
    // The boxes show the list's selection.
    void ShowSelection();
    // The list's selection becomes what the boxes show.
    void ApplySelection();
    const std::vector<TConnectionCheckBox *> &Boxes() const { return m_boxes; }

private:
    TUDPComms &m_comms;
    TCheckBoxParent &m_parent;
    TCheckBoxTemplate m_geometry;
    std::vector<TConnectionCheckBox *> m_boxes;
};

} // namespace ardel
