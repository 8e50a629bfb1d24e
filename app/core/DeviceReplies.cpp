#include "app/core/DeviceReplies.h"

#include "base/TextUtil.h"
#include "tavo/TavoWire.h"

#include <algorithm>
#include <array>

namespace ardel {

namespace {

constexpr int kDiscoveryFields = 6;
// Every text field keeps at most this many characters (one byte each on the
// wire): far above any real device, and a spoofed reply of 64 KB cannot
// make one row take megabytes.
constexpr qsizetype kMaxFieldText = kMaxDeviceText;
constexpr qsizetype kAeteiSize = 24;

// Bytes as decimal numbers joined by dots, without a string per byte (every
// device's answer to a broadcast goes through here, four times).
QString dotted(const QByteArray &data, int offset, int count)
{
    char buffer[4 * 8];
    char *o = buffer;
    for (int i = 0; i < count && i < 8; ++i) {
        const unsigned v = static_cast<quint8>(data.at(offset + i));
        if (i > 0)
            *o++ = '.';
        if (v >= 100)
            *o++ = char('0' + v / 100);
        if (v >= 10)
            *o++ = char('0' + v / 10 % 10);
        *o++ = char('0' + v % 10);
    }
    return QString::fromLatin1(buffer, o - buffer);
}

} // namespace

std::optional<DeviceRowView> ParseDiscoveryReplyView(QStringView text, QStringView peerIP)
{
    if (!text.startsWith(QLatin1Char('A')))
        return std::nullopt;
    // "A<mac>/<port>/<status>/<hidden>/<owner>/<name>": the name takes the
    // rest, "/" and all.
    std::array<qsizetype, kDiscoveryFields> starts{};
    qsizetype from = 0;
    for (int field = 1; field < kDiscoveryFields; ++field) {
        const qsizetype at = text.indexOf(QLatin1Char('/'), from);
        if (at < 0)
            return std::nullopt;
        starts[size_t(field)] = at + 1;
        from = at + 1;
    }
    DeviceRowView row{};
    // RowMac: without the leading "A".
    row[RowMac] = text.mid(1, std::min(starts[1] - 2, kMaxFieldText));
    for (int field = 1; field < kDiscoveryFields; ++field) {
        const qsizetype start = starts[size_t(field)];
        const qsizetype end = field + 1 < kDiscoveryFields ? starts[size_t(field) + 1] - 1 : text.size();
        row[size_t(field)] = text.mid(start, std::min(end - start, kMaxFieldText));
    }
    row[RowIp] = peerIP;
    // RowTavow, RowGateway and RowMask stay empty.
    return row;
}

std::optional<DeviceRow> ParseDiscoveryReply(const QString &text, const QString &peerIP)
{
    const std::optional<DeviceRowView> view = ParseDiscoveryReplyView(text, peerIP);
    if (!view)
        return std::nullopt;
    DeviceRow row;
    row.reserve(kDeviceRowFields);
    for (const QStringView field : *view)
        row.append(field.toString());
    return row;
}

std::optional<DeviceRow> ParseAeteiReply(const QByteArray &data, quint32 felado)
{
    if (!data.startsWith("AETEI"))
        return std::nullopt;
    QByteArray d = data;
    if (d.size() < kAeteiSize)
        d.append(QByteArray(kAeteiSize - d.size(), '\0'));
    QString status = QStringLiteral("N**M*");
    const quint8 dhcp = static_cast<quint8>(d.at(22));
    if (dhcp == 1)
        status[3] = QLatin1Char('*');
    else if (dhcp == 2)
        status[3] = QLatin1Char('I');
    if (static_cast<quint8>(d.at(23)) == 1)
        status[4] = QLatin1Char('C');
    DeviceRow r(kDeviceRowFields);
    r[RowMac] = dotted(d, 5, 6);
    r[RowPort] = QString::number(wire::kTcpPort);
    r[RowStatus] = status;
    r[RowIp] = dotted(d, 11, 4);
    r[RowTavow] = QString::number(felado);
    r[RowGateway] = dotted(d, 15, 4);
    r[RowMask] = dotted(d, 19, 4);
    return r;
}

} // namespace ardel
