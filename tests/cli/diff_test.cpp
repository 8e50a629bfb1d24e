// The comparison behind scan --diff and scan --watch: devices keyed by MAC in
// any of its forms, what counts as a change, saved scans that cannot be
// used, and the lines that report it.
#include "tools/cli/CliDiff.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace ardel::cli;

namespace {

// Builds one saved-scan device with every key a scan writes. The cases change single keys of it
// with With and Without, so each case differs from this base only in what its name says.
QJsonObject Device(const char *mac, const char *ip, const char *name = "Kazán")
{
    return QJsonObject{{QStringLiteral("status"), QStringLiteral("NI")},
                       {QStringLiteral("owner"), QStringLiteral("Üzem")},
                       {QStringLiteral("name"), QString::fromUtf8(name)},
                       {QStringLiteral("mac"), QString::fromLatin1(mac)},
                       {QStringLiteral("ip"), QString::fromLatin1(ip)},
                       {QStringLiteral("port"), QStringLiteral("1001")},
                       {QStringLiteral("version"), QStringLiteral("AV 1")},
                       {QStringLiteral("list_status"), QStringLiteral("új")},
                       {QStringLiteral("tavow"), QString()},
                       {QStringLiteral("gateway"), QStringLiteral("10.77.0.1")},
                       {QStringLiteral("mask"), QStringLiteral("255.255.0.0")},
                       {QStringLiteral("in_own_subnet"), true},
                       {QStringLiteral("ip_conflict"), false}};
}

// Takes the object by value, so the base stays as it is and calls can be nested to change several
// keys at once.
QJsonObject With(QJsonObject o, const char *key, const QJsonValue &value)
{
    o.insert(QString::fromLatin1(key), value);
    return o;
}

QJsonObject Without(QJsonObject o, const char *key)
{
    o.remove(QString::fromLatin1(key));
    return o;
}

// Serialises the devices as a top-level JSON array, the only top level ReadScanFile takes; an
// object there is refused in SavedScansThatCannotBeUsed.
QByteArray File(const QList<QJsonObject> &devices)
{
    QJsonArray a;
    for (const QJsonObject &d : devices)
        a.append(d);
    return QJsonDocument(a).toJson();
}

// Goes through ReadScanFile rather than building ScanDevice values directly, so every comparison
// case also passes the file checks. A file error fails the test here and leaves the list empty.
QList<ScanDevice> Scan(const QList<QJsonObject> &devices)
{
    const ScanFile f = ReadScanFile(File(devices));
    EXPECT_TRUE(f.error.isEmpty()) << f.error.toStdString();
    return f.devices;
}

// "kind mac ip [field:old>new ...]" per change, for comparing whole results.
QStringList Summary(const QList<DeviceChange> &changes)
{
    QStringList out;
    for (const DeviceChange &c : changes) {
        // Uses the Watch words: appeared, disappeared and changed. For a changed device the
        // address is the later scan's, as the ip case shows with 10.77.128.10.
        QString s = KindName(c.kind, ChangeWords::Watch) + QLatin1Char(' ') + c.device.mac + QLatin1Char(' ')
                    + c.device.values.value(QStringLiteral("ip"));
        for (const FieldChange &f : c.changes)
            s += QLatin1Char(' ') + f.key + QLatin1Char(':') + f.before + QLatin1Char('>') + f.after;
        out.append(s);
    }
    return out;
}

const char *const kMac = "0.26.75.12.1.9";
const char *const kIp = "10.77.128.9";

TEST(CliDiff, WhatChanges)
{
    // Every case starts from this one device; only the key a case names differs between its two
    // scans.
    const QJsonObject base = Device(kMac, kIp);
    // A case holds the saved scan, the later scan and the Summary lines expected in order. An
    // empty list of changes means the two scans count as equal.
    struct Case {
        const char *name;
        QList<QJsonObject> before;
        QList<QJsonObject> after;
        QStringList changes;
    };
    // MAC forms are normalised before keying: 00:1a:4b:0c:01:09, the dashed form,
    // 0.026.075.012.001.009 and a lone mac_hex all key as 0.26.75.12.1.9 (hex 1A is 26, 4B is 75,
    // 0C is 12). Devices pair by MAC and then by address. So for 1.9 at .9 and .20 against .30 and
    // .9, the two at .9 pair and .20 to .30 is the one change. Results sort by MAC value, 1.9
    // before 1.10, though the text of 1.10 sorts first.
    const QList<Case> cases{
        {"nothing", {base}, {base}, {}},
        {"both empty", {}, {}, {}},
        {"appeared", {}, {base}, {QStringLiteral("appeared 0.26.75.12.1.9 10.77.128.9")}},
        {"disappeared", {base}, {}, {QStringLiteral("disappeared 0.26.75.12.1.9 10.77.128.9")}},
        {"ip",
         {base},
         {With(base, "ip", QStringLiteral("10.77.128.10"))},
         {QStringLiteral("changed 0.26.75.12.1.9 10.77.128.10 ip:10.77.128.9>10.77.128.10")}},
        {"name",
         {base},
         {With(base, "name", QStringLiteral("Új név"))},
         {QStringLiteral("changed 0.26.75.12.1.9 10.77.128.9 name:Kazán>Új név")}},
        {"owner", {base}, {With(base, "owner", QString())}, {QStringLiteral("changed 0.26.75.12.1.9 10.77.128.9 owner:Üzem>")}},
        {"version",
         {base},
         {With(base, "version", QStringLiteral("AV 2"))},
         {QStringLiteral("changed 0.26.75.12.1.9 10.77.128.9 version:AV 1>AV 2")}},
        {"mask",
         {base},
         {With(base, "mask", QStringLiteral("255.255.255.0"))},
         {QStringLiteral("changed 0.26.75.12.1.9 10.77.128.9 mask:255.255.0.0>255.255.255.0")}},
        {"gateway",
         {base},
         {With(base, "gateway", QStringLiteral("10.77.0.254"))},
         {QStringLiteral("changed 0.26.75.12.1.9 10.77.128.9 gateway:10.77.0.1>10.77.0.254")}},
        {"several fields, in the order of the compared keys",
         {base},
         {With(With(base, "gateway", QString()), "ip", QStringLiteral("10.77.128.99"))},
         {QStringLiteral("changed 0.26.75.12.1.9 10.77.128.99 ip:10.77.128.9>10.77.128.99 gateway:10.77.0.1>")}},
        // What the refresh itself changes, or what follows from the address, is not a change of the device.
        {"fields not compared",
         {base},
         {With(With(With(With(With(base, "list_status", QStringLiteral("régi")), "port", QStringLiteral("80")), "status",
                         QStringLiteral("MC")),
                    "in_own_subnet", false),
               "ip_conflict", true)},
         {}},
        {"MAC in hex, lower case, in the saved scan", {With(base, "mac", QStringLiteral("00:1a:4b:0c:01:09"))}, {base}, {}},
        {"MAC in hex with -", {With(base, "mac", QStringLiteral("00-1A-4B-0C-01-09"))}, {base}, {}},
        {"MAC with leading zeros, as a device may write it",
         {With(base, "mac", QStringLiteral("0.026.075.012.001.009"))},
         {base},
         {}},
        {"only mac_hex in the saved scan",
         {With(Without(base, "mac"), "mac_hex", QStringLiteral("00:1A:4B:0C:01:09"))},
         {base},
         {}},
        {"a MAC that differs in one byte is another device",
         {With(base, "mac", QStringLiteral("0.26.75.12.1.10"))},
         {base},
         {QStringLiteral("appeared 0.26.75.12.1.9 10.77.128.9"), QStringLiteral("disappeared 0.26.75.12.1.10 10.77.128.9")}},
        {"a key the saved scan lacks is not compared", {Without(Without(base, "version"), "mask")}, {base}, {}},
        {"a device listed twice in the saved scan counts once", {base, With(base, "name", QStringLiteral("Másik"))}, {base}, {}},
        // Two devices sharing a factory MAC: the one at the same address is
        // the same device, the other one moved.
        {"one MAC at two addresses",
         {base, With(base, "ip", QStringLiteral("10.77.128.20"))},
         {With(base, "ip", QStringLiteral("10.77.128.30")), base},
         {QStringLiteral("changed 0.26.75.12.1.9 10.77.128.30 ip:10.77.128.20>10.77.128.30")}},
        {"one MAC, one address fewer",
         {base, With(base, "ip", QStringLiteral("10.77.128.20"))},
         {base},
         {QStringLiteral("disappeared 0.26.75.12.1.9 10.77.128.20")}},
        // An IP conflict: two MACs at one address are two devices.
        {"two MACs at one address",
         {base},
         {base, With(base, "mac", QStringLiteral("0.26.75.12.1.77"))},
         {QStringLiteral("appeared 0.26.75.12.1.77 10.77.128.9")}},
        {"ordered by MAC value, not text",
         {},
         {Device("0.26.75.12.1.10", "10.77.128.1"), Device("0.26.75.12.1.9", "10.77.128.2")},
         {QStringLiteral("appeared 0.26.75.12.1.9 10.77.128.2"), QStringLiteral("appeared 0.26.75.12.1.10 10.77.128.1")}},
    };
    // Only ip, name, owner, version, mask and gateway are compared, and ip is reported before
    // gateway. Clearing a value counts, giving owner:Üzem>. list_status, port, status,
    // in_own_subnet and ip_conflict may differ freely, and a key missing from the saved scan is
    // skipped.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Summary(CompareScans(Scan(c.before), Scan(c.after))), c.changes);
    }
}

TEST(CliDiff, SavedScansThatCannotBeUsed)
{
    // The error is a piece of the expected message. Devices are numbered from 1, as "device 2: no
    // "mac"" shows for the second object.
    struct Case {
        const char *name;
        QByteArray file;
        const char *error; // empty: usable
    };
    const QList<Case> cases{
        {"empty file", "", "empty"},
        {"only white space", " \n", "empty"},
        {"an empty scan", "[]\n", ""},
        {"not JSON", "mac,ip\n1,2\n", "not JSON"},
        {"cut short", File({Device(kMac, kIp)}).chopped(3), "not JSON"},
        {"an object, not the array", "{\"devices\": []}", "no JSON array"},
        {"an element that is not an object", "[1]", "device 1: not a JSON object"},
        {"no MAC", File({Device(kMac, kIp), Without(Device(kMac, kIp), "mac")}), "device 2: no \"mac\""},
        {"a MAC that is none", File({Device("0.26.75.12.1.256", kIp)}), "device 1: '0.26.75.12.1.256' is not a MAC"},
        {"a MAC that is a number", File({With(Device(kMac, kIp), "mac", 5)}), "device 1: \"mac\" is not a text"},
        {"a compared field that is not a text", File({With(Device(kMac, kIp), "ip", true)}), "device 1: \"ip\" is not a text"},
        // Keys the comparison does not read may hold anything.
        {"other keys", File({With(Device(kMac, kIp), "port", 1001)}), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScanFile f = ReadScanFile(c.file);
        // An empty expected error means the file is usable. Otherwise the message must contain it
        // and no devices may come back, so one bad device makes the whole file unusable, not just
        // that device.
        if (*c.error == 0) {
            EXPECT_TRUE(f.error.isEmpty()) << f.error.toStdString();
        } else {
            EXPECT_TRUE(f.error.contains(QString::fromUtf8(c.error))) << f.error.toStdString();
            EXPECT_TRUE(f.devices.isEmpty());
        }
    }
    // Devices 1 and 3 share both MAC and address, while device 2 shares only the address. The
    // repeat is dropped with a note naming device 3, the file stays usable and 2 devices remain.
    const ScanFile twice = ReadScanFile(File({Device(kMac, kIp), Device("0.26.75.12.1.10", kIp), Device(kMac, kIp)}));
    EXPECT_EQ(twice.devices.size(), 2);
    ASSERT_EQ(twice.notes.size(), 1);
    EXPECT_TRUE(twice.notes.first().contains(QStringLiteral("device 3"))) << twice.notes.first().toStdString();
}

TEST(CliDiff, LinesNameTheChange)
{
    // The later scan renames the first device with a line break in its name, drops 1.10 and adds
    // 1.11 with an empty name. Sorted by MAC value, this gives changed, missing and new, in that
    // order.
    const QList<ScanDevice> before = Scan({Device(kMac, kIp), Device("0.26.75.12.1.10", "10.77.128.10")});
    const QList<ScanDevice> after =
        Scan({With(Device(kMac, kIp), "name", QStringLiteral("Sor\nkettő")), Device("0.26.75.12.1.11", "10.77.128.11", "")});
    const QList<DeviceChange> changes = CompareScans(before, after);
    ASSERT_EQ(changes.size(), 3);
    // The offset is 3600 seconds, so the JSON time ends in +01:00 and keeps the 250 ms, while the
    // text line shows whole seconds.
    const QDateTime time(QDate(2026, 12, 12), QTime(12, 30, 1, 250), Qt::OffsetFromUTC, 3600);

    // In the text line the line break in the name becomes a space and names are quoted. Kind, MAC
    // and address are padded to fixed column widths.
    EXPECT_EQ(ChangeLine(changes.at(0), ChangeWords::Watch, time),
              QStringLiteral("2026-12-12 12:30:01  changed      0.26.75.12.1.9     10.77.128.9      \"Sor kettő\"  name: "
                             "\"Kazán\" -> \"Sor kettő\""));
    // The Diff words call a disappeared device "missing" and an appeared one "new". This call
    // passes no time, and its line has no time column.
    EXPECT_EQ(ChangeLine(changes.at(1), ChangeWords::Diff),
              QStringLiteral("missing      0.26.75.12.1.10    10.77.128.10     \"Kazán\""));
    // A device with an empty name gets no quoted name, so the line ends right after the address.
    EXPECT_EQ(ChangeLine(changes.at(2), ChangeWords::Diff), QStringLiteral("new          0.26.75.12.1.11    10.77.128.11"));

    // The JSON form keeps raw values: both the device object and the change's new value hold the
    // name with its line break.
    const QJsonObject o = QJsonDocument::fromJson(ChangeJson(changes.at(0), ChangeWords::Watch, time)).object();
    EXPECT_EQ(o.value(QStringLiteral("time")).toString(), QStringLiteral("2026-12-12T12:30:01.250+01:00"));
    EXPECT_EQ(o.value(QStringLiteral("event")).toString(), QStringLiteral("changed"));
    EXPECT_EQ(o.value(QStringLiteral("mac")).toString(), QString::fromLatin1(kMac));
    EXPECT_EQ(o.value(QStringLiteral("ip")).toString(), QString::fromLatin1(kIp));
    EXPECT_EQ(o.value(QStringLiteral("device")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Sor\nkettő"));
    const QJsonArray fields = o.value(QStringLiteral("changes")).toArray();
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields.at(0).toObject(), (QJsonObject{{QStringLiteral("field"), QStringLiteral("name")},
                                                    {QStringLiteral("old"), QStringLiteral("Kazán")},
                                                    {QStringLiteral("new"), QStringLiteral("Sor\nkettő")}}));
    // One object per line: a line break in a value stays escaped.
    EXPECT_FALSE(ChangeJson(changes.at(0), ChangeWords::Watch, time).contains('\n'));
    // With the Diff words, the JSON event uses the same "missing" as the text line.
    EXPECT_EQ(QJsonDocument::fromJson(ChangeJson(changes.at(1), ChangeWords::Diff, time)).object().value(QStringLiteral("event")),
              QStringLiteral("missing"));
}

} // namespace
