/*
 * Fixture helpers for the end-to-end tests. Device configs are built as JSON objects and handed to
 * the emulator as one config, whose journal is then filtered to read back what the workstation
 * sent. Teardown stops the emulator after the application fixture's own teardown.
 */
#include "tests/e2e/e2e_fixture.h"

void E2eTest::TearDown()
{
    AppTest::TearDown();
    sim.stop();
}

bool E2eTest::startDevices(const QJsonArray &devices, int spreadMs)
{
    QJsonObject cfg{{QStringLiteral("answer_spread_ms"), spreadMs}, {QStringLiteral("devices"), devices}};
    const bool ok = sim.start(cfg);
    if (!ok)
        ADD_FAILURE() << "devsim did not start: " << sim.output().toStdString();
    return ok;
}

QList<testlan::JournalEntry> E2eTest::sentFrom(const QString &src, const QString &dstPort) const
{
    QList<testlan::JournalEntry> out;
    for (const testlan::JournalEntry &e : sim.journal())
        if (e.src == src && e.dst.endsWith(QLatin1Char(':') + dstPort))
            out.append(e);
    return out;
}

QStringList E2eTest::memoSince(int firstLine) const
{
    // Starting past the end of the memo yields an empty list.
    return memoTexts().mid(firstLine);
}

QJsonObject PlainDevice(const char *ip, const char *mac, const char *owner, const char *name, const char *version,
                        const char *status)
{
    // Owner and name are read as UTF-8, so accented names stay intact. The other fields are
    // Latin-1.
    return {{QStringLiteral("ip"), QString::fromLatin1(ip)},           {QStringLiteral("mac"), QString::fromLatin1(mac)},
            {QStringLiteral("owner"), QString::fromUtf8(owner)},       {QStringLiteral("name"), QString::fromUtf8(name)},
            {QStringLiteral("version"), QString::fromLatin1(version)}, {QStringLiteral("status"), QString::fromLatin1(status)}};
}

QJsonObject NamedTavoDevice(const char *ip, const char *mac, int tavow, const char *name, const char *owner)
{
    // Name and owner go both into the plain reply fields and into mem_name and mem_owner, so both
    // reply paths carry the same texts.
    QJsonObject d = PlainDevice(ip, mac, owner, name, "AV 1");
    d.insert(QStringLiteral("tavow"), tavow);
    d.insert(QStringLiteral("mem_name"), QString::fromUtf8(name));
    d.insert(QStringLiteral("mem_owner"), QString::fromUtf8(owner));
    d.insert(QStringLiteral("version_chars"), QStringLiteral("ab123"));
    d.insert(QStringLiteral("build"), 7);
    return d;
}
