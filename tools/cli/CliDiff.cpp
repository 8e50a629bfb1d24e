/*
 * Compares two device lists by MAC address. ReadScanFile parses a saved JSON array into ScanDevice
 * entries through DeviceOf and skips repeated entries. CompareScans groups both lists by MAC bytes
 * and pairs the entries of each MAC, producing Appeared, Disappeared and Changed records.
 * ChangeLine and ChangeJson each render one such record, and ComparedKeys fixes which fields count
 * and in which order they are reported.
 */
#include "tools/cli/CliDiff.h"

#include "tools/cli/CliOptions.h"
#include "tools/cli/CliOutput.h"
#include "base/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace ardel::cli {

namespace {

bool byAddress(const ScanDevice &a, const ScanDevice &b)
{
    // A device without "ip" reads here as an empty text, so its key is AddressKey of the empty
    // string.
    return AddressKey(a.values.value(QStringLiteral("ip"))) < AddressKey(b.values.value(QStringLiteral("ip")));
}

// The same address, or both without one.
bool sameAddress(const ScanDevice &a, const ScanDevice &b)
{
    // Checking contains as well keeps a device whose "ip" is an empty text apart from one without
    // the key, since value() returns an empty text for both.
    return a.values.value(QStringLiteral("ip")) == b.values.value(QStringLiteral("ip"))
           && a.values.contains(QStringLiteral("ip")) == b.values.contains(QStringLiteral("ip"));
}

// MAC bytes order the output (the dotted text would put 10 before 9).
QMap<QByteArray, QList<ScanDevice>> byMac(const QList<ScanDevice> &devices)
{
    // QMap iterates in key order, so CompareScans visits MACs in byte order. The stable sort keeps
    // file order among entries at the same address.
    QMap<QByteArray, QList<ScanDevice>> out;
    for (const ScanDevice &d : devices)
        out[MacBytes(d.mac)].append(d);
    for (QList<ScanDevice> &l : out)
        std::stable_sort(l.begin(), l.end(), byAddress);
    return out;
}

QList<FieldChange> fieldChanges(const ScanDevice &before, const ScanDevice &after)
{
    QList<FieldChange> out;
    // Only keys present on both sides are compared, so a field missing from a saved file never
    // shows as a change. The changes follow the order of ComparedKeys.
    for (const QString &k : ComparedKeys()) {
        const auto b = before.values.constFind(k);
        const auto a = after.values.constFind(k);
        if (b != before.values.constEnd() && a != after.values.constEnd() && *b != *a)
            out.append({k, *b, *a});
    }
    return out;
}

// A text on one line: control characters would break the line (and the terminal).
QString oneLine(const QString &text)
{
    return TerminalText(text, QLatin1Char(' '));
}

QString shown(const QString &key, const QString &value)
{
    // Addresses read plainly; texts in quotes, so that an empty one or one
    // with spaces is seen as such.
    if (key == QLatin1String("ip") || key == QLatin1String("mask") || key == QLatin1String("gateway"))
        return value.isEmpty() ? QStringLiteral("\"\"") : oneLine(value);
    return QLatin1Char('"') + oneLine(value) + QLatin1Char('"');
}

} // namespace

const QStringList &ComparedKeys()
{
    // This order is the order of the field changes in ChangeLine and ChangeJson, and the set of
    // keys DeviceOf copies into values.
    static const QStringList keys{QStringLiteral("ip"),      QStringLiteral("name"), QStringLiteral("owner"),
                                  QStringLiteral("version"), QStringLiteral("mask"), QStringLiteral("gateway")};
    return keys;
}

std::optional<ScanDevice> DeviceOf(const QJsonObject &object, QString *problem)
{
    // The problem text is written only when the caller passed a pointer, and the result is always
    // empty.
    const auto fail = [&](const QString &text) -> std::optional<ScanDevice> {
        if (problem)
            *problem = text;
        return std::nullopt;
    };
    ScanDevice d;
    const QJsonValue mac = object.value(QStringLiteral("mac"));
    const QJsonValue macHex = object.value(QStringLiteral("mac_hex"));
    std::optional<QString> normal;
    // mac_hex is consulted only when "mac" is absent, not a text, or not a MAC address.
    if (mac.isString())
        normal = NormaliseMac(mac.toString().trimmed());
    if (!normal && macHex.isString())
        normal = NormaliseMac(macHex.toString().trimmed());
    if (!normal) {
        // The message names "mac" when it is present and mac_hex otherwise. For example, "mac": 5
        // gives "\"mac\" is not a text" even when mac_hex is a bad text.
        if (mac.isUndefined() && macHex.isUndefined())
            return fail(QStringLiteral("no \"mac\""));
        const QJsonValue shownMac = mac.isUndefined() ? macHex : mac;
        return fail(shownMac.isString() ? QStringLiteral("'%1' is not a MAC address").arg(shownMac.toString())
                                        : QStringLiteral("\"mac\" is not a text"));
    }
    d.mac = *normal;
    for (const QString &k : ComparedKeys()) {
        const QJsonValue v = object.value(k);
        if (v.isUndefined())
            continue;
        // A present key that is not a text (a number, or JSON null) rejects the whole device, not
        // only that field.
        if (!v.isString())
            return fail(QStringLiteral("\"%1\" is not a text").arg(k));
        d.values.insert(k, v.toString());
    }
    // The whole object is kept so that ChangeJson can repeat it as "device".
    d.object = object;
    return d;
}

ScanFile ReadScanFile(const QByteArray &bytes)
{
    ScanFile f;
    // An empty or whitespace-only file gets its own message instead of the parser's.
    if (bytes.trimmed().isEmpty()) {
        f.error = QStringLiteral("the file is empty (a scan without devices is \"[]\")");
        return f;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // The line helps with a file edited by hand.
        const qsizetype line = bytes.left(error.offset).count('\n') + 1;
        f.error = QStringLiteral("not JSON: %1 at line %2").arg(error.errorString()).arg(line);
        return f;
    }
    if (!doc.isArray()) {
        f.error = QStringLiteral("not a scan: the file holds no JSON array (the output of scan --format json)");
        return f;
    }
    const QJsonArray array = doc.array();
    // Any bad element clears the devices already read before returning, so an error never comes
    // with a partial list. Element numbers in messages start at 1.
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isObject()) {
            f.error = QStringLiteral("device %1: not a JSON object").arg(i + 1);
            f.devices.clear();
            return f;
        }
        QString problem;
        const std::optional<ScanDevice> d = DeviceOf(array.at(i).toObject(), &problem);
        if (!d) {
            f.error = QStringLiteral("device %1: %2").arg(i + 1).arg(problem);
            f.devices.clear();
            return f;
        }
        // A refresh lists a device once per address; a second entry of the
        // same MAC at the same address would only count as missing.
        const auto same = std::find_if(f.devices.cbegin(), f.devices.cend(),
                                       [&](const ScanDevice &o) { return o.mac == d->mac && sameAddress(o, *d); });
        if (same != f.devices.cend()) {
            f.notes.append(QStringLiteral("device %1 (%2 at %3) is listed twice; the first one is compared")
                               .arg(i + 1)
                               .arg(d->mac, d->values.value(QStringLiteral("ip"))));
            continue;
        }
        f.devices.append(*d);
    }
    return f;
}

QList<DeviceChange> CompareScans(const QList<ScanDevice> &before, const QList<ScanDevice> &after)
{
    const QMap<QByteArray, QList<ScanDevice>> b = byMac(before);
    const QMap<QByteArray, QList<ScanDevice>> a = byMac(after);
    // Both key lists are merged, sorted and deduplicated, so each MAC present on either side is
    // visited once, in byte order.
    QList<QByteArray> macs = b.keys() + a.keys();
    std::sort(macs.begin(), macs.end());
    macs.erase(std::unique(macs.begin(), macs.end()), macs.end());

    QList<DeviceChange> out;
    for (const QByteArray &mac : std::as_const(macs)) {
        // These are copies because matched entries are removed from them as they are paired.
        QList<ScanDevice> olds = b.value(mac);
        QList<ScanDevice> news = a.value(mac);
        QList<DeviceChange> found;
        const auto pair = [&](const ScanDevice &o, const ScanDevice &n) {
            const QList<FieldChange> changes = fieldChanges(o, n);
            // A pair whose compared fields all agree adds nothing, so an unchanged device does not
            // appear in the result.
            if (!changes.isEmpty())
                found.append({DeviceChange::Kind::Changed, n, changes});
        };
        // The same device at the same address first, then the rest in address order.
        for (qsizetype i = 0; i < news.size();) {
            const auto at =
                std::find_if(olds.begin(), olds.end(), [&](const ScanDevice &o) { return sameAddress(o, news.at(i)); });
            // i advances only when nothing matched, because removeAt moves the next entry into
            // position i.
            if (at == olds.end()) {
                ++i;
                continue;
            }
            pair(*at, news.at(i));
            olds.erase(at);
            news.removeAt(i);
        }
        // Leftovers pair up in address order. For example, olds at .5 and .7 and news at .5, .8
        // and .9: .5 pairs first, then .7 pairs with .8, and .9 is Appeared.
        const qsizetype paired = std::min(olds.size(), news.size());
        for (qsizetype i = 0; i < paired; ++i)
            pair(olds.at(i), news.at(i));
        for (qsizetype i = paired; i < news.size(); ++i)
            found.append({DeviceChange::Kind::Appeared, news.at(i), {}});
        for (qsizetype i = paired; i < olds.size(); ++i)
            found.append({DeviceChange::Kind::Disappeared, olds.at(i), {}});
        // Results are sorted within one MAC only. The stable sort keeps Changed before Appeared
        // before Disappeared at the same address.
        std::stable_sort(found.begin(), found.end(),
                         [](const DeviceChange &x, const DeviceChange &y) { return byAddress(x.device, y.device); });
        out += found;
    }
    return out;
}

QString KindName(DeviceChange::Kind kind, ChangeWords words)
{
    switch (kind) {
    case DeviceChange::Kind::Appeared:
        return words == ChangeWords::Watch ? QStringLiteral("appeared") : QStringLiteral("new");
    case DeviceChange::Kind::Disappeared:
        return words == ChangeWords::Watch ? QStringLiteral("disappeared") : QStringLiteral("missing");
    case DeviceChange::Kind::Changed:
        // Changed has the same word in both modes, so it leaves the switch and falls to the return
        // below.
        break;
    }
    return QStringLiteral("changed");
}

QString ChangeLine(const DeviceChange &change, ChangeWords words, const QDateTime &time)
{
    QString line;
    // The default QDateTime is invalid, so a call without a time starts the line with the kind.
    if (time.isValid())
        line = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("  ");
    const ScanDevice &d = change.device;
    // The widths 11, 17 and 15 align the columns. leftJustified pads only, so a longer text is
    // kept whole and pushes the rest right.
    line += KindName(change.kind, words).leftJustified(11) + QStringLiteral("  ") + d.mac.leftJustified(17) + QStringLiteral("  ")
            + oneLine(d.values.value(QStringLiteral("ip"))).leftJustified(15);
    const QString name = d.values.value(QStringLiteral("name"));
    if (!name.isEmpty())
        line += QStringLiteral("  ") + shown(QStringLiteral("name"), name);
    if (!change.changes.isEmpty()) {
        QStringList parts;
        for (const FieldChange &c : change.changes)
            parts.append(c.key + QStringLiteral(": ") + shown(c.key, c.before) + QStringLiteral(" -> ") + shown(c.key, c.after));
        line += QStringLiteral("  ") + parts.join(QStringLiteral(", "));
    }
    // The padding leaves trailing spaces when nothing follows. For example, a device with no ip
    // and no name would otherwise end in 17 spaces.
    while (line.endsWith(QLatin1Char(' ')))
        line.chop(1);
    return line;
}

QByteArray ChangeJson(const DeviceChange &change, ChangeWords words, const QDateTime &time)
{
    QJsonArray changes;
    for (const FieldChange &c : change.changes)
        changes.append(
            QJsonObject{{QStringLiteral("field"), c.key}, {QStringLiteral("old"), c.before}, {QStringLiteral("new"), c.after}});
    // With its offset, so that lines from machines in other zones compare.
    const QDateTime stamped = time.toOffsetFromUtc(time.offsetFromUtc());
    const QJsonObject o{{QStringLiteral("time"), stamped.toString(Qt::ISODateWithMs)},
                        {QStringLiteral("event"), KindName(change.kind, words)},
                        {QStringLiteral("mac"), change.device.mac},
                        {QStringLiteral("ip"), change.device.values.value(QStringLiteral("ip"))},
                        {QStringLiteral("device"), change.device.object},
                        {QStringLiteral("changes"), changes}};
    // The compact form keeps the whole object on one line, as one line per change requires.
    return EscapeJsonControls(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace ardel::cli
