// Discovery replies (answers to "X") into DeviceRows and the table's merge,
// without a window: whatever the text, the row carries the sender's address
// in its address field (a name cannot pose as another address), the six
// fields give the text back (each cut to 255 characters), and the merge keeps
// the table consistent and its cells bounded.
//
// Input: byte 0 picks the sender's address, the rest is the reply
// (code page 1250).
#include "fuzz/FuzzSupport.h"

#include "app/core/DeviceReplies.h"
#include "base/TextUtil.h"

#include <array>

using ardelfuzz::Check;
using namespace ardel;

namespace {

const std::array<QString, 4> kPeers = {QStringLiteral("10.77.128.1"), QStringLiteral("10.78.128.9"), QStringLiteral("10.99.0.1"),
                                       QStringLiteral("192.168.1.50")};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
    ardelfuzz::Reader in(bytes, size);
    const QString &peer = kPeers[in.Byte() % kPeers.size()];
    const QString text = FromCp1250(in.Rest());
    const std::optional<DeviceRow> row = ParseDiscoveryReply(text, peer);
    if (!row) {
        Check(!text.startsWith(QLatin1Char('A')) || text.count(QLatin1Char('/')) < 5, "a reply with six fields refused");
        return 0;
    }
    Check(text.startsWith(QLatin1Char('A')), "a row from a text that does not begin with A");
    Check(row->size() == kDeviceRowFields, "row without ten fields");
    Check(row->at(RowIp) == peer, "the address field is not the sender's");
    Check(row->at(RowTavow).isEmpty() && row->at(RowGateway).isEmpty() && row->at(RowMask).isEmpty(),
          "TAVO fields filled from a discovery reply");
    for (int f = RowMac; f < RowName; ++f)
        Check(!row->at(f).contains(QLatin1Char('/')), "a separator inside a field before the name");
    // Each field is its piece of the text (the name all the rest), cut to
    // 255 characters: a spoofed 64 KB reply cannot make a row large.
    const QStringList pieces = text.mid(1).split(QLatin1Char('/'));
    for (int f = RowMac; f <= RowName; ++f) {
        const QString piece = f < RowName ? pieces.value(f) : pieces.mid(RowName).join(QLatin1Char('/'));
        Check(row->at(f) == piece.left(kMaxDeviceText), "a field is not its piece of the text, cut to 255 characters");
    }

    // The refresh's own path: the same fields as views into the text.
    const std::optional<DeviceRowView> view = ParseDiscoveryReplyView(text, peer);
    Check(view.has_value(), "the views refuse a reply the row takes");
    for (int f = 0; f < kDeviceRowFields; ++f)
        Check(view->at(size_t(f)) == row->at(f), "a view differs from the row's field");

    TDeviceTableModel table;
    table.MergeDeviceRow(*row);
    const int rows = table.RowCount();
    const QStringList merged = table.RowCells(0);
    table.MergeDeviceFields(*view);
    Check(table.RowCount() == rows && table.RowCells(0) == merged, "the same reply merged twice changed the table");
    for (const QString &cell : merged)
        Check(cell.size() <= kMaxDeviceText, "a cell longer than 255 characters");
    if (table.RowCount() == 1) {
        Check(IsValidMac(row->at(RowMac)), "a row with an invalid MAC merged");
        Check(table.Cell(0, ColIp) == peer && table.Cell(0, ColDeviceName) == row->at(RowName),
              "the merged row differs from the reply");
        Check(table.FindDeviceRow(peer, row->at(RowMac)) == 0, "the merged row is not found again");
    } else {
        Check(table.RowCount() == 0 && !IsValidMac(row->at(RowMac)), "a valid row refused");
    }
    return 0;
}
