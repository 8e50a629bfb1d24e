// ardel-cli against the device emulator: every command the way a user runs
// it (the real binary, its arguments, its exit status, its output and its
// log), and what the devices received.
#include "tests/common/TestLan.h"
#include "tests/e2e/e2e_fixture.h"

#include "base/Cp1250.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace ardel;

namespace {

// Holds one finished client run; exitCode stays -1 both when the run timed out and when the
// process did not exit normally, so it can never match an expected status such as 0.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Builds on PlainDevice with owner "Üzem" and version "AV 1", then adds the TAVOW address, a
// memory password (empty unless given) and a restart_ms of 300 as keys in the emulator's device
// object.
QJsonObject TavoDevice(const char *ip, const char *mac, int tavow, const char *name, const char *memPassword = "")
{
    QJsonObject d = PlainDevice(ip, mac, "Üzem", name, "AV 1");
    d.insert(QStringLiteral("tavow"), tavow);
    d.insert(QStringLiteral("mem_password"), QString::fromUtf8(memPassword));
    d.insert(QStringLiteral("restart_ms"), 300);
    return d;
}

// Takes the object by value and returns the changed copy, so the caller's object stays as it was;
// insert replaces an existing key, which is how tests give a device another name, mask, password
// or failure flag.
QJsonObject WithKey(QJsonObject d, const char *key, const QJsonValue &value)
{
    d.insert(QString::fromLatin1(key), value);
    return d;
}

// Each test gets its own temporary directory as the client's working directory, so its Ardel.log,
// plans and saved scans live there and go away with it. It also gets the client path from
// ARDEL_CLI and an emulator that TearDown stops.
class CliE2e : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are fatal assertions in SetUp, so a failure here keeps the test body from running
        // at all.
        ASSERT_TRUE(dir.isValid());
        cli = qEnvironmentVariable("ARDEL_CLI");
        ASSERT_FALSE(cli.isEmpty()) << "ARDEL_CLI names the ardel-cli binary";
        // An empty device namespace means the emulator's addresses are not reachable from here, so
        // the test refuses to run instead of failing on every device.
        ASSERT_FALSE(testlan::deviceNamespace().isEmpty()) << "runs only inside scripts/netns-run.sh";
    }
    // Stopping in TearDown also covers tests that left their body early through a failed ASSERT,
    // so no emulator outlives its test.
    void TearDown() override { sim.stop(); }

    // Wraps the device list as {"devices": [...]} for the emulator. On failure it records the
    // emulator's own output as a non-fatal failure and returns false, so callers put it in
    // ASSERT_TRUE to stop the test.
    bool startDevices(const QJsonArray &devices)
    {
        const bool ok = sim.start(QJsonObject{{QStringLiteral("devices"), devices}});
        if (!ok)
            ADD_FAILURE() << "devsim did not start: " << sim.output().toStdString();
        return ok;
    }

    // Runs the client in the temporary directory and waits up to timeoutMs. Standard input is
    // written and closed only when input is non-empty. On a timeout the process is killed, the
    // failure is recorded, and the default CliRun is returned with exit -1 and empty output.
    CliRun run(const QStringList &args, int timeoutMs = 30000, const QByteArray &input = {})
    {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(cli, args);
        if (!input.isEmpty()) {
            p.write(input);
            p.closeWriteChannel();
        }
        CliRun r;
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "ardel-cli " << args.join(u' ').toStdString() << " did not end";
            return r;
        }
        // exitCode is only meaningful after a normal exit; a crash or a kill by signal is mapped
        // to -1.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Plain-port commands the devices received, one per datagram, from the first address.
    QStringList plainSent() const
    {
        // Keeps UDP datagrams sent to port 65535 from kWsAddr0. Each one's bytes are read as
        // Latin-1, so each byte becomes one character and CP1250 text compares byte for byte.
        QStringList out;
        for (const testlan::JournalEntry &e : sim.journal())
            if (e.proto == QStringLiteral("udp") && e.dst.endsWith(QStringLiteral(":65535"))
                && e.src.startsWith(QLatin1String(testlan::kWsAddr0)))
                out.append(QString::fromLatin1(e.bytes));
        return out;
    }
    QStringList setIpSent() const { return plainSent().filter(QRegularExpression(QStringLiteral("^A"))); }
    QStringList tavoWords(const QString &dstIp) const
    {
        QStringList out;
        for (const testlan::JournalEntry &e : sim.journal())
            if (!e.word.isEmpty() && e.dst.startsWith(dstIp + QLatin1Char(':')) && (out.isEmpty() || out.last() != e.word))
                out.append(e.word);
        return out;
    }

    // The checks here are non-fatal. A failed run or unparsable output returns an empty array (the
    // array of a null document), and the caller's later size or contents checks report it.
    QJsonArray scanJson(const QStringList &extra = {})
    {
        const CliRun r = run(QStringList{QStringLiteral("scan"), QStringLiteral("--format"), QStringLiteral("json")} + extra);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << r.out.toStdString();
        return doc.array();
    }

    // Keeps the order of the array, so callers can check the order in which the scan lists
    // devices.
    static QStringList ips(const QJsonArray &devices)
    {
        QStringList out;
        for (const QJsonValue &v : devices)
            out.append(v.toObject().value(QStringLiteral("ip")).toString());
        return out;
    }

    // Removed with all its contents when the fixture is destroyed.
    QTemporaryDir dir;
    QString cli;
    // The device emulator; its journal() lists what the devices received, with source,
    // destination, protocol, bytes and decoded word.
    testlan::Devsim sim;
};

// ---------------------------------------------------------------- scan

TEST_F(CliE2e, ScanListsEveryDeviceByAddressInEachFormat)
{
    // The devices are given out of address order, and one name holds a comma and quotes to
    // exercise CSV quoting.
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.100", "0.26.75.12.1.100", "Kft", "Száz, \"nagy\"", "AV 1"),
                              PlainDevice("10.77.128.9", "0.26.75.12.1.9", "Kft", "Kilenc", "AV 2"),
                              TavoDevice("10.77.128.10", "0.26.75.12.1.10", 4010, "Tíz")}));
    const QJsonArray devices = scanJson();
    // The order is numeric by the last octet (9, 10, 100); plain string order would have given
    // .10, .100, .9.
    EXPECT_EQ(ips(devices),
              (QStringList{QStringLiteral("10.77.128.9"), QStringLiteral("10.77.128.10"), QStringLiteral("10.77.128.100")}));
    // Checked before at(0) and at(2) below.
    ASSERT_EQ(devices.size(), 3);
    const QJsonObject first = devices.at(0).toObject();
    const QStringList keys{QStringLiteral("status"),       QStringLiteral("owner"),   QStringLiteral("name"),
                           QStringLiteral("mac"),          QStringLiteral("mac_hex"), QStringLiteral("ip"),
                           QStringLiteral("port"),         QStringLiteral("version"), QStringLiteral("list_status"),
                           QStringLiteral("tavow"),        QStringLiteral("gateway"), QStringLiteral("mask"),
                           QStringLiteral("in_own_subnet")};
    for (const QString &k : keys)
        EXPECT_TRUE(first.contains(k)) << k.toStdString();
    EXPECT_EQ(first.value(QStringLiteral("mac")).toString(), QStringLiteral("0.26.75.12.1.9"));
    // Each dotted decimal byte becomes two uppercase hex digits: 0.26.75.12.1.9 gives
    // 00:1A:4B:0C:01:09 (26 is 0x1A, 75 is 0x4B, 12 is 0x0C).
    EXPECT_EQ(first.value(QStringLiteral("mac_hex")).toString(), QStringLiteral("00:1A:4B:0C:01:09"));
    EXPECT_EQ(first.value(QStringLiteral("version")).toString(), QStringLiteral("AV 2"));
    EXPECT_TRUE(first.value(QStringLiteral("in_own_subnet")).toBool());
    EXPECT_EQ(devices.at(2).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Száz, \"nagy\""));
    // Without --tavo the TAVOW column stays empty, as after "Frissítés".
    EXPECT_EQ(devices.at(1).toObject().value(QStringLiteral("tavow")).toString(), QString());

    // The refresh the window runs: X, V, X, V from each address.
    EXPECT_EQ(plainSent(), (QStringList{QStringLiteral("X"), QStringLiteral("V"), QStringLiteral("X"), QStringLiteral("V")}));

    // A second run, now with --tavo and CSV output; CSV rows end in "\r\n", so the split uses
    // that.
    const CliRun csv = run({QStringLiteral("scan"), QStringLiteral("--tavo"), QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    const QStringList lines = csv.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // A header plus the three devices.
    ASSERT_EQ(lines.size(), 4) << csv.out.toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("status,owner,name,mac,mac_hex,ip,"))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(2).contains(QStringLiteral(",4010,")))
        << "TAVOW address after the TAVOW pass: " << lines.at(2).toStdString();
    // The quoting rule: the field is wrapped in quotes and each inner quote is doubled, so Száz,
    // "nagy" becomes "Száz, ""nagy""".
    EXPECT_TRUE(lines.at(3).contains(QStringLiteral("\"Száz, \"\"nagy\"\"\""))) << lines.at(3).toStdString();
    testlan::pumpFor(100); // the journal is written every 40 ms
    // The --tavo pass sent CSYSI to the TAVO device.
    EXPECT_TRUE(tavoWords(QStringLiteral("10.77.128.10")).contains(QStringLiteral("CSYSI")));

    const CliRun table = run({QStringLiteral("scan"), QStringLiteral("--format"), QStringLiteral("table")});
    ASSERT_EQ(table.exitCode, 0);
    const QStringList rows = table.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A header line plus three rows, split on plain newlines.
    ASSERT_EQ(rows.size(), 4) << table.out.toStdString();
    // Aligned: the IP column starts at the same place in every line.
    const qsizetype at = rows.at(1).indexOf(QStringLiteral("10.77.128.9"));
    // -1 would mean the address is missing; 0 would mean there is no column before it.
    ASSERT_GT(at, 0);
    // Row 3 holds the longest address, .100, yet it must start at the same column as .9 in row 1.
    EXPECT_EQ(rows.at(3).indexOf(QStringLiteral("10.77.128.100")), at) << table.out.toStdString();
}

TEST_F(CliE2e, ScanOpensOnlyTheChosenAddressAndWritesTheWindowsLog)
{
    // Two devices on different 10.77 and 10.78 addresses; only the first is expected in the
    // listing when the scan is bound to kWsAddr0.
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.20", "0.26.75.12.2.20", "Kft", "Húsz", "AV 1"),
                              PlainDevice("10.78.128.20", "0.26.75.12.3.20", "Kft", "Másik", "AV 1")}));
    // With --address, every journal entry below must come from that one local address.
    const QJsonArray devices = scanJson({QStringLiteral("--address"), QString::fromLatin1(testlan::kWsAddr0)});
    EXPECT_EQ(ips(devices), QStringList{QStringLiteral("10.77.128.20")});
    for (const testlan::JournalEntry &e : sim.journal())
        EXPECT_TRUE(e.src.startsWith(QLatin1String(testlan::kWsAddr0))) << e.src.toStdString();

    // The log of the working directory, in code page 1250, with the window's lines.
    QFile log(QDir(dir.path()).filePath(QStringLiteral("Ardel.log")));
    // With no --log the client writes Ardel.log into its working directory, the temporary
    // directory set in run.
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Decoded from CP1250 so the Hungarian texts compare as written.
    const QString text = FromCp1250(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Saját IP címek")));
    EXPECT_TRUE(text.contains(QStringLiteral("Verzió lekérés")));
    // The log quotes the device's reply, which starts with "A" and its MAC.
    EXPECT_TRUE(text.contains(QStringLiteral("Received outer: \"A0.26.75.12.2.20/")));
    log.close();
    // Removed so the --no-log run below shows that it creates no file of its own.
    QFile::remove(log.fileName());

    const CliRun quiet = run({QStringLiteral("scan"), QStringLiteral("--no-log")});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_FALSE(QFile::exists(log.fileName()));
    const QString other = QDir(dir.path()).filePath(QStringLiteral("other.log"));
    // --log writes to the given path instead.
    EXPECT_EQ(run({QStringLiteral("scan"), QStringLiteral("--log"), other}).exitCode, 0);
    EXPECT_TRUE(QFile::exists(other));
}

TEST_F(CliE2e, NoEndpointIsExitOneWithTheReason)
{
    // A device is running, so the exit below comes from the local address and not from an empty
    // network.
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.21", "0.26.75.12.2.21", "Kft", "A", "AV 1")}));
    // An address no adapter has.
    CliRun r = run({QStringLiteral("scan"), QStringLiteral("--address"), QStringLiteral("10.1.2.3")});
    // Exit status 1, with stderr naming the address that was asked for.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("10.1.2.3"))) << r.err.toStdString();

    // Port 1010 of the address taken by another program: the window's message.
    QUdpSocket holder;
    // The socket holds port 1010 on kWsAddr0 until the test ends, so the client cannot bind it
    // during the run below.
    ASSERT_TRUE(holder.bind(QHostAddress(QString::fromLatin1(testlan::kWsAddr0)), 1010));
    r = run({QStringLiteral("scan"), QStringLiteral("--address"), QString::fromLatin1(testlan::kWsAddr0)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Hálózat indítási hiba"))) << r.err.toStdString();
    // Gives the journal time to be written before checking that nothing reached a device.
    testlan::pumpFor(100);
    EXPECT_TRUE(plainSent().isEmpty());
}

// ---------------------------------------------------------------- IP conflicts, schemas, diff and watch

// Errors of the JSON Schema validator (Debian's python3-jsonschema) on doc;
// empty when doc is valid. lines: one document per line.
QString SchemaErrors(const char *schema, const QByteArray &doc, bool lines = false)
{
    // Runs tests/e2e/validate_json.py from ARDEL_SOURCE_DIR against a schema under docs/, feeding
    // the document on standard input; with --lines each line is a separate document.
    const QString source = qEnvironmentVariable("ARDEL_SOURCE_DIR");
    QProcess p;
    // Uses /usr/bin/python3 when it exists and otherwise whatever python3 the PATH finds.
    const QString python =
        QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    QStringList args{source + QStringLiteral("/tests/e2e/validate_json.py"),
                     source + QStringLiteral("/docs/") + QString::fromLatin1(schema)};
    if (lines)
        args.append(QStringLiteral("--lines"));
    p.start(python, args);
    p.write(doc);
    p.closeWriteChannel();
    // Exit 0 means valid and 1 invalid. A timeout, a crash or any higher status means the
    // validator itself failed: that is recorded as a failure, and a non-empty string is returned
    // so an equality check against an empty string fails too.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1) {
        ADD_FAILURE() << "the schema validator did not run (scripts/setup.sh installs python3-jsonschema): "
                      << p.readAllStandardError().constData();
        return QStringLiteral("validator failed");
    }
    const QString errors = QString::fromUtf8(p.readAllStandardError());
    // For an invalid document this returns the validator's stderr, or "invalid" when stderr is
    // empty, so an invalid document never yields an empty string.
    return p.exitCode() == 0 ? QString() : (errors.isEmpty() ? QStringLiteral("invalid") : errors);
}

// The scan's objects by MAC.
QMap<QString, QJsonObject> ByMac(const QJsonArray &devices)
{
    // Keyed by the dotted MAC; if the same MAC appears twice, the later object replaces the
    // earlier. Two MACs that share one IP still give two entries.
    QMap<QString, QJsonObject> out;
    for (const QJsonValue &v : devices)
        out.insert(v.toObject().value(QStringLiteral("mac")).toString(), v.toObject());
    return out;
}

TEST_F(CliE2e, AnAddressAnsweredByTwoMacsIsMarkedInEveryFormat)
{
    // Three devices on separate addresses, one of them TAVO.
    ASSERT_TRUE(startDevices({TavoDevice("10.77.128.30", "0.26.75.12.3.30", 4030, "Harminc"),
                              PlainDevice("10.77.128.31", "0.26.75.12.3.31", "Kft", "Harmincegy", "AV 1"),
                              PlainDevice("10.77.128.32", "0.26.75.12.3.32", "Kft", "Harminckettő", "AV 1")}));
    // Without a conflict: no warning, ip_conflict false, no mark column.
    CliRun r = run({QStringLiteral("scan")});
    // Without a conflict, stderr has no "conflict" line, and the table output has no ip_conflict
    // column at all.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("conflict"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("ip_conflict")));

    // A second device given the same address, as a user forcing set-ip would.
    r = run(
        {QStringLiteral("set-ip"), QStringLiteral("0.26.75.12.3.31"), QStringLiteral("10.77.128.30"), QStringLiteral("--force")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    r = run({QStringLiteral("scan"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The second segment has no device: its no-reply hint may stand beside the warning.
    const QStringList warnings = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("conflict"));
    ASSERT_EQ(warnings.size(), 1) << r.err.toStdString();
    // The warning gives the shared address, then both MACs in parentheses.
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("10.77.128.30 (0.26.75.12.3.30, 0.26.75.12.3.31)")))
        << warnings.first().toStdString();
    const QMap<QString, QJsonObject> devices = ByMac(QJsonDocument::fromJson(r.out.toUtf8()).array());
    ASSERT_EQ(devices.size(), 3) << r.out.toStdString();
    EXPECT_TRUE(devices.value(QStringLiteral("0.26.75.12.3.30")).value(QStringLiteral("ip_conflict")).toBool());
    EXPECT_TRUE(devices.value(QStringLiteral("0.26.75.12.3.31")).value(QStringLiteral("ip_conflict")).toBool());
    EXPECT_FALSE(devices.value(QStringLiteral("0.26.75.12.3.32")).value(QStringLiteral("ip_conflict")).toBool());
    EXPECT_EQ(SchemaErrors("ardel-cli-scan.schema.json", r.out.toUtf8()), QString());

    // With the TAVOW pass (gateway, mask and TAVOW address filled in) the
    // conflict stays marked, and the output still matches its schema.
    r = run({QStringLiteral("scan"), QStringLiteral("--tavo"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QMap<QString, QJsonObject> tavo = ByMac(QJsonDocument::fromJson(r.out.toUtf8()).array());
    // In JSON the TAVOW address is the string "4030", not a number.
    EXPECT_EQ(tavo.value(QStringLiteral("0.26.75.12.3.30")).value(QStringLiteral("tavow")).toString(), QStringLiteral("4030"));
    EXPECT_TRUE(tavo.value(QStringLiteral("0.26.75.12.3.30")).value(QStringLiteral("ip_conflict")).toBool());
    EXPECT_TRUE(tavo.value(QStringLiteral("0.26.75.12.3.31")).value(QStringLiteral("ip_conflict")).toBool());
    EXPECT_TRUE(r.err.contains(QStringLiteral("10.77.128.30"))) << r.err.toStdString();
    EXPECT_EQ(SchemaErrors("ardel-cli-scan.schema.json", r.out.toUtf8()), QString());
    // The schema is strict: a device without ip_conflict does not pass.
    QJsonArray broken = QJsonDocument::fromJson(r.out.toUtf8()).array();
    QJsonObject first = broken.at(0).toObject();
    first.remove(QStringLiteral("ip_conflict"));
    broken.replace(0, first);
    EXPECT_TRUE(
        SchemaErrors("ardel-cli-scan.schema.json", QJsonDocument(broken).toJson()).contains(QStringLiteral("ip_conflict")));

    r = run({QStringLiteral("scan"), QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(r.exitCode, 0);
    // Once there is a conflict, the CSV header gains ip_conflict after in_own_subnet.
    const QStringList csv = r.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(csv.at(0).endsWith(QStringLiteral(",in_own_subnet,ip_conflict"))) << csv.at(0).toStdString();
    EXPECT_EQ(csv.filter(QStringLiteral(",10.77.128.30,")).size(), 2);
    for (const QString &line : csv.filter(QStringLiteral(",10.77.128.30,")))
        EXPECT_TRUE(line.endsWith(QStringLiteral(",true"))) << line.toStdString();
    EXPECT_TRUE(csv.filter(QStringLiteral(",10.77.128.32,")).value(0).endsWith(QStringLiteral(",false")));

    r = run({QStringLiteral("scan")});
    ASSERT_EQ(r.exitCode, 0);
    // In the table, the header ends in ip_conflict, and each conflicting row ends in "yes".
    const QStringList table = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(table.size(), 4) << r.out.toStdString();
    EXPECT_TRUE(table.at(0).endsWith(QStringLiteral("ip_conflict")));
    // The dots are escaped so they match only literal dots; both rows of the shared address must
    // end in " yes".
    EXPECT_EQ(table.filter(QRegularExpression(QStringLiteral("10\\.77\\.128\\.30 .* yes$"))).size(), 2) << r.out.toStdString();
    EXPECT_FALSE(table.filter(QStringLiteral("10.77.128.32")).value(0).endsWith(QStringLiteral("yes")));
    // The table run also prints the warning on stderr.
    EXPECT_TRUE(r.err.contains(QStringLiteral("IP address conflict"))) << r.err.toStdString();
}

TEST_F(CliE2e, DiffAgainstASavedScan)
{
    // Four devices: one that stays as it is, one to be renamed, one to disappear and one to move.
    QJsonArray before{PlainDevice("10.77.128.80", "0.26.75.12.8.80", "Kft", "Marad", "AV 1"),
                      PlainDevice("10.77.128.81", "0.26.75.12.8.81", "Kft", "Régi név", "AV 1"),
                      PlainDevice("10.77.128.82", "0.26.75.12.8.82", "Kft", "Elmegy", "AV 1"),
                      PlainDevice("10.77.128.83", "0.26.75.12.8.83", "Kft", "Költözik", "AV 1")};
    ASSERT_TRUE(startDevices(before));
    const QString saved = QDir(dir.path()).filePath(QStringLiteral("before.json"));
    CliRun r = run({QStringLiteral("scan"), QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    {
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The QFile closes when the block ends, so the saved scan is complete on disk before the
        // next run reads it.
        f.write(r.out.toUtf8());
    }
    // Nothing changed yet.
    r = run({QStringLiteral("scan"), QStringLiteral("--diff"), saved});
    // With nothing changed, the diff exits 0 and prints nothing.
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out, QString());

    // One renamed with a new version, one gone, one moved, one new.
    sim.stop();
    // The first device is unchanged; .81 gets a new name and version; .82 is left out; the MAC
    // that was at .83 now answers at .93; .84 is new.
    ASSERT_TRUE(startDevices({before.at(0), PlainDevice("10.77.128.81", "0.26.75.12.8.81", "Kft", "Új név", "AV 2"),
                              PlainDevice("10.77.128.93", "0.26.75.12.8.83", "Kft", "Költözik", "AV 1"),
                              PlainDevice("10.77.128.84", "0.26.75.12.8.84", "Kft", "Jön", "AV 1")}));
    r = run({QStringLiteral("scan"), QStringLiteral("--diff"), saved});
    // Exit status 10 means differences were found.
    EXPECT_EQ(r.exitCode, 10) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
    // simplified() collapses the padding between columns. The expected order follows the MACs, not
    // the addresses: the device now at .93 comes before the new one at .84.
    const auto line = [&](int i) { return lines.at(i).simplified(); };
    EXPECT_EQ(
        line(0),
        QStringLiteral(
            "changed 0.26.75.12.8.81 10.77.128.81 \"Új név\" name: \"Régi név\" -> \"Új név\", version: \"AV 1\" -> \"AV 2\""));
    EXPECT_EQ(line(1), QStringLiteral("missing 0.26.75.12.8.82 10.77.128.82 \"Elmegy\""));
    EXPECT_EQ(line(2), QStringLiteral("changed 0.26.75.12.8.83 10.77.128.93 \"Költözik\" ip: 10.77.128.83 -> 10.77.128.93"));
    EXPECT_EQ(line(3), QStringLiteral("new 0.26.75.12.8.84 10.77.128.84 \"Jön\""));

    // The JSON form is one object per line, so it is checked with --lines against the watch
    // schema, and its events come in the same order.
    r = run({QStringLiteral("scan"), QStringLiteral("--diff"), saved, QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(r.exitCode, 10);
    EXPECT_EQ(SchemaErrors("ardel-cli-watch.schema.json", r.out.toUtf8(), true), QString()) << r.out.toStdString();
    QStringList events;
    for (const QString &l : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        events.append(QJsonDocument::fromJson(l.toUtf8()).object().value(QStringLiteral("event")).toString());
    EXPECT_EQ(events, (QStringList{QStringLiteral("changed"), QStringLiteral("missing"), QStringLiteral("changed"),
                                   QStringLiteral("new")}));

    // The saved scan keyed by MAC in another form: the same devices.
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    // Writes the first device's MAC in lowercase hex form (80 is 0x50). The diff must still match
    // it to the running device, so that MAC never appears in the output.
    text.replace(QStringLiteral("\"0.26.75.12.8.80\""), QStringLiteral("\"00:1a:4b:0c:08:50\""));
    const QString hex = QDir(dir.path()).filePath(QStringLiteral("hex.json"));
    QFile h(hex);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    h.write(text.toUtf8());
    h.close();
    r = run({QStringLiteral("scan"), QStringLiteral("--diff"), hex});
    EXPECT_EQ(r.exitCode, 10);
    // The exit is still 10 because of the other three changes.
    EXPECT_FALSE(r.out.contains(QStringLiteral("0.26.75.12.8.80"))) << r.out.toStdString();

    // Files that are no saved scan: exit 11 with the reason, nothing sent.
    sim.flushJournal();
    // The journal is flushed first, so this count includes every earlier run's datagrams before
    // the bad files are tried.
    const qsizetype sent = plainSent().size();
    struct Case {
        const char *name;
        QString path;
        QByteArray content; // written unless empty name below
        const char *reason;
    };
    const QString garbage = QDir(dir.path()).filePath(QStringLiteral("garbage.json"));
    const QString csvFile = QDir(dir.path()).filePath(QStringLiteral("devices.csv"));
    // The expected reason text for each case must appear on stderr together with the file's path.
    const QList<Case> cases{
        {"missing", QDir(dir.path()).filePath(QStringLiteral("nincs.json")), {}, "cannot read"},
        {"not JSON", csvFile, "status,owner,name,mac\r\n", "not JSON"},
        {"an empty file", garbage, "", "empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first case's file is never written, so it does not exist. The other files are
        // truncated and rewritten; the last one ends up with zero bytes.
        if (c.path != cases.first().path) {
            QFile w(c.path);
            ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
            w.write(c.content);
        }
        r = run({QStringLiteral("scan"), QStringLiteral("--diff"), c.path});
        // Exit 11 for a file that is not a saved scan, with nothing on stdout.
        EXPECT_EQ(r.exitCode, 11) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.reason)) && r.err.contains(c.path)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    testlan::pumpFor(100);
    // An unchanged count means no refresh datagram left the client for any of the bad files.
    EXPECT_EQ(plainSent().size(), sent) << "a file that is no scan stops the command before the refresh";
}

// Reads the watch's standard output until pred holds for the lines so far.
bool ReadLinesUntil(QProcess &p, QStringList &lines, const std::function<bool(const QStringList &)> &pred, int timeoutMs)
{
    // pending keeps a partial line between polls. Complete lines are appended to the caller's
    // list, which grows across calls. The wait ends early if the process stops, and the result is
    // true only when pred holds at the end, so a watch that exited early fails.
    QByteArray pending;
    return testlan::pumpUntil(
               [&] {
                   pending += p.readAllStandardOutput();
                   qsizetype at;
                   while ((at = pending.indexOf('\n')) >= 0) {
                       lines.append(QString::fromUtf8(pending.left(at)));
                       pending.remove(0, at + 1);
                   }
                   return pred(lines) || p.state() == QProcess::NotRunning;
               },
               timeoutMs)
           && pred(lines);
}

// Reduces each JSON line to its event, its MAC and the names of its changed fields. A change of
// name and mask on 0.26.75.12.8.85 becomes "changed 0.26.75.12.8.85 name mask".
QStringList Events(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines) {
        const QJsonObject o = QJsonDocument::fromJson(l.toUtf8()).object();
        QString e = o.value(QStringLiteral("event")).toString() + QLatin1Char(' ') + o.value(QStringLiteral("mac")).toString();
        for (const QJsonValue &c : o.value(QStringLiteral("changes")).toArray())
            e += QLatin1Char(' ') + c.toObject().value(QStringLiteral("field")).toString();
        out.append(e);
    }
    return out;
}

TEST_F(CliE2e, WatchPrintsEachChangeUntilSigterm)
{
    // Kept so the restarted version differs from the first only by name and mask.
    const QJsonObject stays = TavoDevice("10.77.128.85", "0.26.75.12.8.85", 4085, "Marad");
    ASSERT_TRUE(startDevices({stays, PlainDevice("10.77.128.86", "0.26.75.12.8.86", "Kft", "Elmegy", "AV 1")}));
    // Started directly rather than through run, because the watch keeps running until it gets a
    // signal.
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // A refresh and the TAVOW pass take about three seconds; eight between
    // their starts leave time to change the devices between two of them.
    p.start(cli, {QStringLiteral("scan"), QStringLiteral("--watch"), QStringLiteral("8"), QStringLiteral("--tavo"),
                  QStringLiteral("--format"), QStringLiteral("json")});
    ASSERT_TRUE(p.waitForStarted());
    QStringList lines;
    ASSERT_TRUE(ReadLinesUntil(
        p, lines, [](const QStringList &l) { return l.size() >= 2; }, 30000))
        << p.readAllStandardError().constData();
    // The first refresh lists every device as appeared.
    EXPECT_EQ(Events(lines),
              (QStringList{QStringLiteral("appeared 0.26.75.12.8.85"), QStringLiteral("appeared 0.26.75.12.8.86")}));

    // Between two refreshes: one device renamed with a new mask, one gone, one new.
    sim.stop();
    // The emulator is restarted with the first device renamed and given a mask, the second left
    // out, and a new device at .87.
    ASSERT_TRUE(
        startDevices({WithKey(WithKey(stays, "name", QStringLiteral("Átnevezve")), "mask", QStringLiteral("255.255.255.0")),
                      PlainDevice("10.77.128.87", "0.26.75.12.8.87", "Kft", "Jön", "AV 1")}));
    // Waits for five lines in all: the two first appearances and three changes.
    ASSERT_TRUE(ReadLinesUntil(
        p, lines, [](const QStringList &l) { return l.size() >= 5; }, 30000))
        << p.readAllStandardError().constData();
    // The changes come as changed, then disappeared, then appeared.
    EXPECT_EQ(Events(lines.mid(2)),
              (QStringList{QStringLiteral("changed 0.26.75.12.8.85 name mask"), QStringLiteral("disappeared 0.26.75.12.8.86"),
                           QStringLiteral("appeared 0.26.75.12.8.87")}));
    // All five lines must each match the watch schema.
    EXPECT_EQ(SchemaErrors("ardel-cli-watch.schema.json", lines.join(QLatin1Char('\n')).toUtf8(), true), QString());

    p.terminate(); // SIGTERM
    ASSERT_TRUE(p.waitForFinished(15000));
    // A normal exit with status 0 shows the client handled SIGTERM itself rather than being killed
    // by it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    // Nothing more than the changes: the device list did not change after them.
    lines.append(QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    // Whatever stdout still held after the exit is added, and the count must stay at five.
    EXPECT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();

    // The log holds the changes and the end, in code page 1250.
    QFile log(QDir(dir.path()).filePath(QStringLiteral("Ardel.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = FromCp1250(log.readAll());
    // The log line has two spaces between the event and the MAC.
    EXPECT_TRUE(text.contains(QStringLiteral("Figyelés: disappeared  0.26.75.12.8.86"))) << text.right(2000).toStdString();
    // Either line ending is accepted, as long as the SIGTERM line is the last one in the log.
    EXPECT_TRUE(text.endsWith(QStringLiteral("Figyelés vége: SIGTERM\r\n"))
                || text.endsWith(QStringLiteral("Figyelés vége: SIGTERM\n")))
        << text.right(300).toStdString();
}

TEST_F(CliE2e, WatchEndsOnCtrlCInTheMiddleOfARefresh)
{
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.88", "0.26.75.12.8.88", "Kft", "Egy", "AV 1"),
                              PlainDevice("10.77.128.89", "0.26.75.12.8.89", "Kft", "Kettő", "AV 1")}));
    // Human lines: the time, what happened, the device.
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // An interval of 1 and no --format, so the output is the human form checked below.
    p.start(cli, {QStringLiteral("scan"), QStringLiteral("--watch"), QStringLiteral("1")});
    ASSERT_TRUE(p.waitForStarted());
    QStringList lines;
    ASSERT_TRUE(ReadLinesUntil(
        p, lines, [](const QStringList &l) { return l.size() >= 2; }, 30000));
    // Matches a date and time, two spaces, "appeared", then the MAC, the address and the quoted
    // name; each is one of the two devices.
    const QRegularExpression human(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  appeared "
                                                  "+0\\.26\\.75\\.12\\.8\\.8[89] +10\\.77\\.128\\.8[89] +\"(Egy|Kettő)\"$"));
    for (const QString &l : lines)
        EXPECT_TRUE(human.match(l).hasMatch()) << l.toStdString();
    // QProcess only sends SIGTERM or SIGKILL, so SIGINT goes through kill with the child's pid.
    ASSERT_EQ(::kill(pid_t(p.processId()), SIGINT), 0);
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);

    // A signal while a refresh runs ends it there: no line for a refresh cut short.
    QFile::remove(QDir(dir.path()).filePath(QStringLiteral("Ardel.log")));
    // Ardel.log was removed just above, so the log read below holds only the second watch's lines.
    sim.stop();
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.88", "0.26.75.12.8.88", "Kft", "Egy", "AV 1")}));
    QProcess q;
    q.setWorkingDirectory(dir.path());
    // A 60-second interval means only the first refresh can happen before the signal.
    q.start(cli, {QStringLiteral("scan"), QStringLiteral("--watch"), QStringLiteral("60")});
    ASSERT_TRUE(q.waitForStarted());
    // The refresh has begun once the devices got its first "X"; it lasts two seconds at least.
    ASSERT_TRUE(testlan::pumpUntil([&] { return plainSent().contains(QStringLiteral("X")); }, 15000));
    // Sent as soon as the devices got the first "X", while that refresh is still running.
    ASSERT_EQ(::kill(pid_t(q.processId()), SIGINT), 0);
    ASSERT_TRUE(q.waitForFinished(15000));
    EXPECT_EQ(q.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(q.exitCode(), 0);
    // The refresh cut short printed no line.
    EXPECT_EQ(q.readAllStandardOutput(), QByteArray());
    QFile log(QDir(dir.path()).filePath(QStringLiteral("Ardel.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = FromCp1250(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Figyelés indítása"))) << text.toStdString();
    EXPECT_TRUE(text.trimmed().endsWith(QStringLiteral("Figyelés vége: SIGINT"))) << text.right(300).toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Figyelés: appeared"))) << text.toStdString();
}

// ---------------------------------------------------------------- set-ip

TEST_F(CliE2e, SetIpOutcomes)
{
    // One device needs the password "titok", one is free, and one never answers.
    ASSERT_TRUE(startDevices(
        {WithKey(PlainDevice("10.77.128.40", "0.26.75.12.4.40", "Kft", "Jelszavas", "AV 1"), "password", QStringLiteral("titok")),
         PlainDevice("10.77.128.41", "0.26.75.12.4.41", "Kft", "Szabad", "AV 1"),
         WithKey(PlainDevice("10.77.128.42", "0.26.75.12.4.42", "Kft", "Néma", "AV 1"), "silent", true)}));
    struct Case {
        const char *name;
        QStringList args;
        int exit;
        QStringList sent; // set-IP commands from the first address
    };
    const QString mac = QStringLiteral("0.26.75.12.4.40");
    // The cases run in order against the same devices. Each attempt is sent first with an empty
    // password and then with the given one. The hex MAC 00:1a:4b:0c:04:28 is 0.26.75.12.4.40 (0x28
    // is 40). The forced case then puts .41's device onto .50, where the moved device already is.
    const QList<Case> cases{
        {"no password", {mac, QStringLiteral("10.77.128.50")}, 3, {QStringLiteral("A0.26.75.12.4.40//10.77.128.50|2a")}},
        {"wrong password",
         {mac, QStringLiteral("10.77.128.50"), QStringLiteral("--password"), QStringLiteral("rossz")},
         3,
         {QStringLiteral("A0.26.75.12.4.40//10.77.128.50|2a"), QStringLiteral("A0.26.75.12.4.40/rossz/10.77.128.50|2a")}},
        {"collision", {mac, QStringLiteral("10.77.128.41"), QStringLiteral("--password"), QStringLiteral("titok")}, 5, {}},
        {"silent device",
         {QStringLiteral("0.26.75.12.4.42"), QStringLiteral("10.77.128.52")},
         4,
         {QStringLiteral("A0.26.75.12.4.42//10.77.128.52|2a")}},
        {"moved (hex MAC)",
         {QStringLiteral("00:1a:4b:0c:04:28"), QStringLiteral("10.77.128.50"), QStringLiteral("--password"),
          QStringLiteral("titok")},
         0,
         {QStringLiteral("A0.26.75.12.4.40//10.77.128.50|2a"), QStringLiteral("A0.26.75.12.4.40/titok/10.77.128.50|2a")}},
        {"collision, forced",
         {QStringLiteral("0.26.75.12.4.41"), QStringLiteral("10.77.128.50"), QStringLiteral("--force")},
         0,
         {QStringLiteral("A0.26.75.12.4.41//10.77.128.50|2a")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only set-IP commands sent after this point belong to this case.
        const qsizetype before = setIpSent().size();
        const CliRun r = run(QStringList{QStringLiteral("set-ip")} + c.args);
        EXPECT_EQ(r.exitCode, c.exit) << r.out.toStdString() << r.err.toStdString();
        testlan::pumpFor(100); // the journal is written every 40 ms
        EXPECT_EQ(setIpSent().mid(before), c.sent);
    }
    // After the cases, some device answers at 10.77.128.50.
    EXPECT_TRUE(ips(scanJson()).contains(QStringLiteral("10.77.128.50")));
}

// ---------------------------------------------------------------- TAVO settings, restart, MAC

TEST_F(CliE2e, SettingsAndRestartCheckTheDevicePassword)
{
    // The device at .60 has the memory password "geheim"; the one at .61 has none.
    ASSERT_TRUE(startDevices({TavoDevice("10.77.128.60", "0.26.75.12.6.60", 4060, "Hatvan", "geheim"),
                              TavoDevice("10.77.128.61", "0.26.75.12.6.61", 4061, "Szabad")}));
    const QString ip = QStringLiteral("10.77.128.60");
    // A wrong password exits 3 and warns that --password is visible to others. No CETSN reaches
    // the device.
    CliRun r = run({QStringLiteral("settings"), ip, QStringLiteral("--password"), QStringLiteral("rossz"),
                    QStringLiteral("--mask"), QStringLiteral("255.255.255.0")});
    EXPECT_EQ(r.exitCode, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("warning: a password given with --password can be seen by other users")))
        << r.err.toStdString();
    testlan::pumpFor(100);
    EXPECT_FALSE(tavoWords(ip).contains(QStringLiteral("CETSN")));

    r = run({QStringLiteral("settings"), ip, QStringLiteral("--password"), QStringLiteral("geheim"), QStringLiteral("--mask"),
             QStringLiteral("255.255.255.0")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    testlan::pumpFor(100);
    const QStringList words = tavoWords(ip);
    ASSERT_GE(words.size(), 2);
    // With the right password, the last two distinct words the device got are CETSN and then
    // CSYER.
    EXPECT_EQ(words.mid(words.size() - 2), (QStringList{QStringLiteral("CETSN"), QStringLiteral("CSYER")}));
    // A --tavo scan afterwards shows the mask the device now has.
    const QJsonArray devices = scanJson({QStringLiteral("--tavo")});
    bool listed = false;
    for (const QJsonValue &v : devices) {
        if (v.toObject().value(QStringLiteral("ip")).toString() == ip) {
            listed = true;
            EXPECT_EQ(v.toObject().value(QStringLiteral("mask")).toString(), QStringLiteral("255.255.255.0"));
        }
    }
    EXPECT_TRUE(listed);

    // An explicitly empty --password for the device without one; the restart ends with CSYRS.
    r = run({QStringLiteral("restart"), QStringLiteral("10.77.128.61"), QStringLiteral("--password"), QString()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    testlan::pumpFor(100);
    EXPECT_EQ(tavoWords(QStringLiteral("10.77.128.61")).last(), QStringLiteral("CSYRS"));

    // A device the refresh does not find.
    r = run({QStringLiteral("restart"), QStringLiteral("10.77.128.69"), QStringLiteral("--password"), QStringLiteral("x")});
    // Exit 6 when the refresh does not find the address.
    EXPECT_EQ(r.exitCode, 6);
}

TEST_F(CliE2e, SettingsSendOnlyWhatDiffersFromTheDevice)
{
    // The device is given a gateway and mask so the arguments below can match it exactly.
    const char *ip = "10.77.128.62";
    ASSERT_TRUE(startDevices({WithKey(
        WithKey(TavoDevice(ip, "0.26.75.12.6.62", 4062, "Hatvankettő", "geheim"), "gateway", QStringLiteral("10.77.0.1")), "mask",
        QStringLiteral("255.255.0.0"))}));
    // The address, gateway, mask and MAC exactly as the device has them; 00:1A:4B:0C:06:3E is
    // 0.26.75.12.6.62 in hex (0x3E is 62).
    const QStringList same{QStringLiteral("--ip"),      QString::fromLatin1(ip),
                           QStringLiteral("--gateway"), QStringLiteral("10.77.0.1"),
                           QStringLiteral("--mask"),    QStringLiteral("255.255.0.0"),
                           QStringLiteral("--mac"),     QStringLiteral("00:1A:4B:0C:06:3E")};
    struct Case {
        const char *name;
        QStringList args;
        const char *out;
        QStringList sent; // settings commands, in order
    };
    // The third case keeps the address and gateway (mid(0, 4)) and the MAC (mid(6)) of same, and
    // puts a different mask between them.
    const QList<Case> cases{
        {"every value as the device has it", same, "unchanged", {}},
        {"one value as the device has it", {QStringLiteral("--gateway"), QStringLiteral("10.77.0.1")}, "unchanged", {}},
        {"only the mask differs",
         same.mid(0, 4) + QStringList{QStringLiteral("--mask"), QStringLiteral("255.255.255.0")} + same.mid(6),
         "done",
         {QStringLiteral("CETSN"), QStringLiteral("CSYER")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only journal entries after this mark belong to this case.
        const qsizetype mark = sim.journal().size();
        const CliRun r = run(QStringList{QStringLiteral("settings"), QString::fromLatin1(ip), QStringLiteral("--password"),
                                         QStringLiteral("geheim")}
                             + c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Stdout is the address, two spaces, and "unchanged" or "done".
        EXPECT_EQ(r.out, QString::fromLatin1(ip) + QStringLiteral("  ") + QString::fromLatin1(c.out) + QLatin1Char('\n'));
        const QList<testlan::JournalEntry> journal = sim.journal().mid(mark);
        QStringList sent;
        // Settings words are CETS-prefixed words and CSYER, with repeats collapsed; an unchanged
        // case must send none.
        for (const testlan::JournalEntry &e : journal)
            if ((e.word.startsWith(QStringLiteral("CETS")) || e.word == QStringLiteral("CSYER"))
                && (sent.isEmpty() || sent.last() != e.word))
                sent.append(e.word);
        EXPECT_EQ(sent, c.sent);
        // The password is still read and checked: the client does not skip what the window asks first.
        bool passwordRead = false;
        // Every case, even one that sends no setting, must send a CSYRE packet starting with the
        // bytes shown.
        for (const testlan::JournalEntry &e : journal)
            passwordRead = passwordRead || e.data.startsWith(QByteArrayLiteral("CSYRE\x61\x00\x1E"));
        EXPECT_TRUE(passwordRead);
    }
}

TEST_F(CliE2e, APasswordLongerThanTheDialogTakesIsRefusedBeforeAnythingIsSent)
{
    ASSERT_TRUE(startDevices({TavoDevice("10.77.128.63", "0.26.75.12.6.63", 4063, "Hatvanhárom", "geheim")}));
    // 21 characters, one more than the "at most 20" in the message.
    const QString longer(21, QLatin1Char('x'));
    const QList<QStringList> commands{
        {QStringLiteral("set-ip"), QStringLiteral("0.26.75.12.6.63"), QStringLiteral("10.77.128.64")},
        {QStringLiteral("settings"), QStringLiteral("10.77.128.63"), QStringLiteral("--mask"), QStringLiteral("255.255.255.0")},
        {QStringLiteral("restart"), QStringLiteral("10.77.128.63")},
    };
    // Each of the three commands must exit 2 with the option and the limit on stderr, and print
    // nothing on stdout.
    for (const QStringList &command : commands) {
        SCOPED_TRACE(command.first().toStdString());
        const CliRun r = run(command + QStringList{QStringLiteral("--password"), longer});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(QStringLiteral("--password"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("at most 20"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    // Not a single packet reached the emulator, not even a refresh.
    EXPECT_TRUE(sim.journal().isEmpty());
}

TEST_F(CliE2e, WriteMacOverTcp)
{
    // A normal device, one whose EEPROM write fails, and one that never answers.
    ASSERT_TRUE(
        startDevices({PlainDevice("10.77.128.70", "0.26.75.12.7.70", "Kft", "Hetven", "AV 1"),
                      WithKey(PlainDevice("10.77.128.71", "0.26.75.12.7.71", "Kft", "Hibás", "AV 1"), "eeprom_fail", true),
                      WithKey(PlainDevice("10.77.128.72", "0.26.75.12.7.72", "Kft", "Néma", "AV 1"), "silent", true)}));
    CliRun r = run({QStringLiteral("write-mac"), QStringLiteral("10.77.128.70"), QStringLiteral("0.26.75.12.7.170")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray devices = scanJson();
    ASSERT_FALSE(devices.isEmpty());
    EXPECT_EQ(devices.at(0).toObject().value(QStringLiteral("mac")).toString(), QStringLiteral("0.26.75.12.7.170"));

    r = run({QStringLiteral("write-mac"), QStringLiteral("10.77.128.71"), QStringLiteral("00:1A:4B:0C:07:AB")});
    // A hex MAC is accepted as the argument; the failing EEPROM gives exit 8 and the silent device
    // exit 4.
    EXPECT_EQ(r.exitCode, 8) << r.err.toStdString();
    r = run({QStringLiteral("write-mac"), QStringLiteral("10.77.128.72"), QStringLiteral("0.26.75.12.7.172")});
    EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
}

// ---------------------------------------------------------------- apply

TEST_F(CliE2e, ApplyMovesTwentyDevicesAndVerifiesThem)
{
    QJsonArray devices;
    // The plan's header; each row below ends in CRLF.
    QByteArray plan = "mac,ip,password\r\n";
    for (int i = 0; i < 20; ++i) {
        const QByteArray mac = "0.26.75.12.8." + QByteArray::number(i);
        const QByteArray ip = "10.77.128." + QByteArray::number(100 + i);
        QJsonObject d = PlainDevice(ip.constData(), mac.constData(), "Kft", "Gép", "AV 1");
        if (i % 2)
            d.insert(QStringLiteral("password"), QStringLiteral("titok"));
        devices.append(d);
        // Device 0 keeps its address; the others move to 10.77.129.i.
        plan += mac + ',' + (i == 0 ? ip : "10.77.129." + QByteArray::number(i)) + ',' + (i % 2 ? "titok" : "") + "\r\n";
    }
    ASSERT_TRUE(startDevices(devices));
    const QString planPath = QDir(dir.path()).filePath(QStringLiteral("plan.csv"));
    const QString reportPath = QDir(dir.path()).filePath(QStringLiteral("report.csv"));
    QFile f(planPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plan);
    f.close();

    // --check exits 0 and sends no set-IP command.
    const CliRun check = run({QStringLiteral("apply"), planPath, QStringLiteral("--check")});
    EXPECT_EQ(check.exitCode, 0) << check.err.toStdString();
    EXPECT_TRUE(setIpSent().isEmpty()) << "--check sends nothing";

    // Allowed 120 seconds for twenty devices.
    const CliRun r = run({QStringLiteral("apply"), planPath, QStringLiteral("--report"), reportPath}, 120000);
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    QFile report(reportPath);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    // Split on an optional CR so either line ending works.
    const QStringList lines =
        QString::fromUtf8(report.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    // A header plus one row per device: 19 moved and device 0 unchanged.
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines.at(0), QStringLiteral("mac,old_ip,new_ip,outcome"));
    EXPECT_EQ(lines.filter(QStringLiteral(",moved")).size(), 19);
    EXPECT_EQ(lines.filter(QStringLiteral(",unchanged")).size(), 1);

    const QStringList now = ips(scanJson());
    for (int i = 1; i < 20; ++i)
        EXPECT_TRUE(now.contains(QStringLiteral("10.77.129.%1").arg(i))) << i;
}

TEST_F(CliE2e, APlanWithABadRowSendsNothing)
{
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.90", "0.26.75.12.9.90", "Kft", "A", "AV 1"),
                              PlainDevice("10.77.128.91", "0.26.75.12.9.91", "Kft", "B", "AV 1"),
                              PlainDevice("10.77.128.92", "0.26.75.12.9.92", "Kft", "C", "AV 1")}));
    struct Case {
        const char *name;
        QByteArray plan;
        QString problem; // in the output, with its line number
    };
    const QList<Case> cases{
        {"malformed address", "mac,ip\n0.26.75.12.9.90,10.77.129.90\n0.26.75.12.9.91,10.77.129.300\n", QStringLiteral("3")},
        {"MAC not found", "mac,ip\n0.26.75.12.9.99,10.77.129.99\n", QStringLiteral("2")},
        {"new IP used by a device outside the plan", "mac,ip\n0.26.75.12.9.90,10.77.128.92\n", QStringLiteral("2")},
        {"IP twice", "mac,ip\n0.26.75.12.9.90,10.77.129.1\n0.26.75.12.9.91,10.77.129.1\n", QStringLiteral("3")},
    };
    const QString planPath = QDir(dir.path()).filePath(QStringLiteral("plan.csv"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(planPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.plan);
        f.close();
        const CliRun r = run({QStringLiteral("apply"), planPath});
        // Exit 7 for a rejected plan.
        EXPECT_EQ(r.exitCode, 7) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE((r.out + r.err).contains(c.problem)) << r.err.toStdString();
    }
    testlan::pumpFor(100);
    // None of the bad plans sent a single set-IP command.
    EXPECT_TRUE(setIpSent().isEmpty());
}

// ---------------------------------------------------------------- passwords

// Every encoding a password may reach a file in: code page 1250 (the log),
// UTF-8 (the database, the terminal), and the seven-byte groups a TAVO
// packet carries its data in.
QList<QByteArray> PasswordTraces(const QString &password)
{
    // Returns the whole password in CP1250 and UTF-8, plus every 7-byte window of the CP1250 form.
    // "Geheimnis-ő7x" is 13 bytes, giving 2 + 7 = 9 traces; "Tit/ok|2a-ű9" is 12 bytes, giving 2 +
    // 6 = 8. A password under 7 bytes gets no windows.
    QList<QByteArray> out{ToCp1250(password), password.toUtf8()};
    const QByteArray cp = ToCp1250(password);
    for (qsizetype i = 0; i + 7 <= cp.size(); ++i)
        out.append(cp.mid(i, 7));
    return out;
}

TEST_F(CliE2e, PasswordsFromAFileAndStandardInputReachNeitherTheLogNorTheOutput)
{
    // Holds '/' and '|', the separators of the set-IP command text, as well as accented letters.
    const QString setIpPassword = QString::fromUtf8("Tit/ok|2a-ű9");
    const QString devicePassword = QString::fromUtf8("Geheimnis-ő7x");
    ASSERT_TRUE(startDevices(
        {WithKey(PlainDevice("10.77.128.45", "0.26.75.12.4.45", "Kft", "Jelszavas", "AV 1"), "password", setIpPassword),
         TavoDevice("10.77.128.65", "0.26.75.12.6.65", 4065, "Hatvanöt", devicePassword.toUtf8().constData())}));
    QFile pw(QDir(dir.path()).filePath(QStringLiteral("pw")));
    ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
    // The newline ends the file's first line; the exact-command check below shows the device got
    // the password without it.
    pw.write(setIpPassword.toUtf8() + "\n");
    pw.close();
    // As a careful user keeps it: readable by its owner only, so no warning.
    ASSERT_TRUE(pw.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    // --verbose also prints the log lines, so the masking is checked on the output too.
    const CliRun setIp = run({QStringLiteral("set-ip"), QStringLiteral("0.26.75.12.4.45"), QStringLiteral("10.77.128.55"),
                              QStringLiteral("--password-file"), pw.fileName(), QStringLiteral("--verbose")});
    EXPECT_EQ(setIp.exitCode, 0) << setIp.err.toStdString();
    testlan::pumpFor(100);
    // setIpSent reads bytes as Latin-1, so the expected command is the CP1250 bytes read the same
    // way.
    EXPECT_TRUE(setIpSent().contains(
        QString::fromLatin1(ToCp1250(QStringLiteral("A0.26.75.12.4.45/") + setIpPassword + QStringLiteral("/10.77.128.55|2a")))))
        << "the device got the password as it stands in the file";
    // Only the first line of standard input is the password. The device still got CSYER despite
    // "next line" following it.
    const CliRun settings = run({QStringLiteral("settings"), QStringLiteral("10.77.128.65"), QStringLiteral("--password-stdin"),
                                 QStringLiteral("--mask"), QStringLiteral("255.255.255.0"), QStringLiteral("--verbose")},
                                30000, devicePassword.toUtf8() + "\nnext line\n");
    EXPECT_EQ(settings.exitCode, 0) << settings.err.toStdString();
    testlan::pumpFor(100);
    EXPECT_TRUE(tavoWords(QStringLiteral("10.77.128.65")).contains(QStringLiteral("CSYER")));

    QFile log(QDir(dir.path()).filePath(QStringLiteral("Ardel.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    // The lines that carried the passwords are there, masked.
    EXPECT_TRUE(bytes.contains("Parancs: A0.26.75.12.4.45/*****/10.77.128.55|2a"));
    EXPECT_TRUE(bytes.contains("ASYRE adatok: ASYRE*****"));
    const QByteArray output = (setIp.out + setIp.err + settings.out + settings.err).toUtf8();
    EXPECT_TRUE(output.contains("Parancs: A0.26.75.12.4.45/*****/10.77.128.55|2a")) << "--verbose prints the log lines";
    // None of the traces, whole password or any 7-byte window, may appear in the log or in the
    // four output streams.
    for (const QString &secret : {setIpPassword, devicePassword}) {
        for (const QByteArray &trace : PasswordTraces(secret)) {
            EXPECT_FALSE(bytes.contains(trace)) << trace.toHex().constData();
            EXPECT_FALSE(output.contains(trace)) << trace.toHex().constData();
        }
    }
    // No warning, because the file is readable only by its owner.
    EXPECT_FALSE(setIp.err.contains(QStringLiteral("warning"))) << setIp.err.toStdString();
}

TEST_F(CliE2e, APasswordFileKeepsThePasswordOutOfTheProcessCommandLine)
{
    // A device that never answers keeps the client in its refresh and
    // set-IP reply windows while the test looks at it.
    ASSERT_TRUE(startDevices({PlainDevice("10.77.128.46", "0.26.75.12.4.46", "Kft", "Lassú", "AV 1")}));
    const QByteArray secret = "Cmdline-titok-77";
    QFile pw(QDir(dir.path()).filePath(QStringLiteral("pw")));
    ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
    pw.write(secret + "\n");
    pw.close();
    QProcess p;
    p.setWorkingDirectory(dir.path());
    // No device has MAC 0.26.75.12.4.99, so the client keeps waiting and its command line can be
    // read meanwhile.
    p.start(cli, {QStringLiteral("set-ip"), QStringLiteral("0.26.75.12.4.99"), QStringLiteral("10.77.128.56"),
                  QStringLiteral("--password-file"), pw.fileName()});
    ASSERT_TRUE(p.waitForStarted());
    // /proc/<pid>/cmdline holds the process arguments separated by NUL bytes.
    const QString cmdline = QStringLiteral("/proc/%1/cmdline").arg(p.processId());
    QByteArray seen;
    // Read until it names the client's own arguments (or the client ended).
    testlan::pumpUntil(
        [&] {
            QFile f(cmdline);
            // Right after start the file may be unreadable or still show another program's
            // arguments, so it is polled until it names --password-file.
            seen = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            return seen.contains("--password-file") || p.state() == QProcess::NotRunning;
        },
        10000);
    ASSERT_TRUE(seen.contains("--password-file")) << "read while the client ran: " << seen.constData();
    EXPECT_TRUE(seen.contains(QFile::encodeName(pw.fileName())));
    // The file's path is on the command line; the secret read from it is not.
    EXPECT_FALSE(seen.contains(secret));
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 4) << p.readAllStandardError().constData(); // no device with that MAC answers
}

} // namespace
