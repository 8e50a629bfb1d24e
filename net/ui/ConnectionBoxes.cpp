/*
 * Keeps one check box per connection of the comms list, created through the parent interface so
 * this code needs no widget type. Build must run first: ShowSelection and ApplySelection pair box
 * k with connection k by index. A null box from the parent keeps its place, so the indices still
 * line up.
 */
#include "net/ui/ConnectionBoxes.h"

#include "net/UDPComms.h"

namespace ardel {

TConnectionBoxes::TConnectionBoxes(TUDPComms &comms, TCheckBoxParent &parent, TCheckBoxTemplate geometry)
    : m_comms(comms), m_parent(parent), m_geometry(geometry)
{
}

void TConnectionBoxes::Build()
{
    m_boxes.clear();
    const TCheckBoxTemplate &t = m_geometry;
    for (size_t k = 0; k < m_comms.Connections().size(); ++k) {
        const int i = static_cast<int>(k);
        // Boxes stack one template height apart plus 5: with Top 8 and Height 49, box 2 gets top 8
        // + 98 + 5 = 111.
        TConnectionCheckBox *box =
            m_parent.CreateCheckBox(m_comms.ConnectionCaption(i), t.Left, t.Top + i * t.Height + 5, t.Width, t.Height);
        if (box)
            box->SetChecked(false);
        m_boxes.push_back(box);
    }
}

void TConnectionBoxes::ShowSelection()
{
    for (size_t k = 0; k < m_boxes.size(); ++k)
        if (m_boxes[k])
            m_boxes[k]->SetChecked(m_comms.IsChecked(static_cast<int>(k)));
}

void TConnectionBoxes::ApplySelection()
{
    for (size_t k = 0; k < m_boxes.size(); ++k)
        if (m_boxes[k])
            m_comms.SetChecked(static_cast<int>(k), m_boxes[k]->IsChecked());
}

} // namespace ardel
