// Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from
// the worked examples and from packets built with the codec, so that every
// seed is a packet a device could send.
//
//   fuzz_seedgen <fuzz/corpus directory>
#include "tavo/TAVOProtocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cstdio>

using ardel::TTAVOProtocol;

namespace {

// Root of the corpus tree, taken from the single command-line argument; each target's seeds go
// into a subdirectory named after the target.
QString g_root;
// Counts only the files written in full. A seed whose bytes repeat an earlier one is counted again
// even though it lands on the same file.
int g_written = 0;

QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

// Names each file after the first 16 hex digits (64 bits) of the SHA-1 of its bytes. Equal bytes
// therefore map to one file, and a rerun overwrites seeds instead of adding copies.
void Seed(const char *target, const QByteArray &bytes)
{
    const QString dir = g_root + QLatin1Char('/') + QLatin1String(target);
    // The result of mkpath is not checked: if the directory cannot be made, the open below fails
    // and the seed is skipped without being counted.
    QDir().mkpath(dir);
    const QString name = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16));
    QFile f(dir + QLatin1Char('/') + name);
    // A seed counts only when the open succeeds and the write returns the full size. A short write
    // leaves a partial file behind and is not counted.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size())
        ++g_written;
}

QByteArray Op(std::uint8_t op, const QByteArray &rest)
{
    return QByteArray(1, static_cast<char>(op)) + rest;
}

// Builds a selector byte, a single length byte and then the chunk. The length keeps only the low 8
// bits of the size, so a 300-byte chunk would be marked 44.
QByteArray Record(std::uint8_t selector, const QByteArray &chunk)
{
    return QByteArray(1, static_cast<char>(selector)) + QByteArray(1, static_cast<char>(chunk.size())) + chunk;
}

// A device's answer as the device codes it: to the program (250), from its
// own address.
QByteArray FromDevice(const QByteArray &data, std::uint32_t felado, bool tavow)
{
    // The destination is the program (250) and the packet number is fixed at 17. The short address
    // is the sender's low byte: 74565 (0x12345) gives 0x45 = 69, and 7 stays 7.
    TTAVOProtocol c;
    c.Cimzett = 250;
    c.Felado = felado;
    c.Felado_rovid_cim = static_cast<std::uint8_t>(felado);
    c.CsomagSorszam = 17;
    QByteArray packet;
    // The flag picks the coder: EncodeTAVOW or EncodeTAVO. The resulting packet is returned as the
    // coder left it.
    if (tavow)
        c.EncodeTAVOW(data, packet);
    else
        c.EncodeTAVO(data, packet);
    return packet;
}

// The result is 24 bytes: the 5-byte tag, 6 of MAC, 4 of IP, 4 of gateway, 3 of mask, then the
// dhcp and conn bytes. The `left(13)` and `mid(5)` seeds further down cut this layout.
QByteArray Aetei(std::uint8_t dhcp, std::uint8_t conn)
{
    QByteArray d = QByteArrayLiteral("AETEI");
    d += Hex("001A4B0CC803"); // MAC
    d += Hex("0A4D8001");     // 10.77.128.1
    d += Hex("0A4D0001");     // gateway
    d += Hex("FFFF00");       // mask, its last byte is the DHCP state
    d += static_cast<char>(dhcp);
    d += static_cast<char>(conn);
    return d;
}

QByteArray Asyre(const QByteArray &text)
{
    QByteArray d = QByteArrayLiteral("ASYRE") + text;
    // Pads the text with NULs up to 24 bytes. "Kazan 1" (7) gets 17 NULs, for 29 bytes in all. A
    // text of 24 or more bytes still gets one NUL.
    d += QByteArray(24 - text.size() > 0 ? 24 - text.size() : 1, '\0');
    return d;
}

QByteArray Asysi()
{
    // The tag plus six 0x01 bytes plus "abc12" makes 16 bytes. The next line fills this with 45
    // spaces up to 61, and the two trailing bytes bring it to 63.
    QByteArray d = QByteArrayLiteral("ASYSI") + QByteArray(6, '\x01') + QByteArrayLiteral("abc12");
    d += QByteArray(61 - d.size(), '\x20');
    d += Hex("2C01");
    return d;
}

} // namespace

int main(int argc, char **argv)
{
    // A wrong argument count prints usage and exits with 2 before anything is written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);

    // The two "CETEI" packets of the worked examples.
    const QByteArray tavowCetei = Hex("FB7F8080807A80807F807A80818085807F434554454980E1FC");
    const QByteArray tavoCetei = Hex("FDFFFA04018006010143455445498070FE");

    // Each answer is built by the codec itself. The TAVOW versions come from address 74565 and the
    // TAVO versions from address 7, so both encoders and both address sizes appear in the corpus.
    const QByteArray aeteiW = FromDevice(Aetei(2, 1), 74565, true);
    const QByteArray aeteiT = FromDevice(Aetei(1, 0), 7, false);
    const QByteArray nameW = FromDevice(Asyre(QByteArrayLiteral("Kazan 1")), 74565, true);
    const QByteArray ownerW = FromDevice(Asyre(QByteArrayLiteral("Kelvara Kft")), 74565, true);
    const QByteArray passW = FromDevice(Asyre(QByteArrayLiteral("titok")), 74565, true);
    const QByteArray sysiW = FromDevice(Asysi(), 74565, true);
    const QByteArray sysiT = FromDevice(Asysi(), 7, false);
    const QByteArray asywe1 = FromDevice(QByteArrayLiteral("ASYWE") + Hex("01"), 74565, true);
    const QByteArray asywe0 = FromDevice(QByteArrayLiteral("ASYWE") + Hex("00"), 74565, true);
    const QByteArray setIp = FromDevice(QByteArrayLiteral("AETSI"), 74565, true);
    const QByteArray shortSender = FromDevice(Aetei(0, 0), 7, true); // TAVOW from a short address: code 4

    // --- codec
    for (const QByteArray &p : {tavoCetei, aeteiT, sysiT})
        Seed("fuzz_tavo_codec", Op(0, p));
    for (const QByteArray &p : {tavowCetei, aeteiW, nameW, sysiW, asywe1, shortSender})
        Seed("fuzz_tavo_codec", Op(1, p));
    // The op byte packs 2 into its low three bits and 3 into the bits above, giving 2 | 24 = 26.
    Seed("fuzz_tavo_codec", Op(2 | (3 << 3), tavowCetei));
    Seed("fuzz_tavo_codec", Op(2 | (3 << 3), tavoCetei));
    // Drops the first byte and the last two bytes of the worked TAVOW packet.
    Seed("fuzz_tavo_codec", Op(3, tavowCetei.mid(1, tavowCetei.size() - 3)));
    Seed("fuzz_tavo_codec", Op(4, QByteArray(1, '\0') + QByteArrayLiteral("CSYWE") + Hex("D300060102030405FF")));
    Seed("fuzz_tavo_codec", Op(4, QByteArray(1, '\x03') + Hex("0A1B2C") + Aetei(2, 1)));
    Seed("fuzz_tavo_codec", Op(5, QByteArrayLiteral("CETEI")));
    Seed("fuzz_tavo_codec", Op(5, Hex("00011F20809FA0FBFCFDFE")));

    // --- text helpers
    const char *texts[] = {"192.168.1.50", "10.20.30.40.50.255", "0.26.75.12.200.3", "10 .1  .2  .3  ", "256.1.1.1",
                           "1.2.3",        "/A/b//c/",           "255.255.255.0",    "  1.  2.  3.  4", "1.2.3.4.5.x"};
    // Ops 0 to 5 each get all ten texts, giving 60 seeds.
    for (std::uint8_t op = 0; op < 6; ++op)
        for (const char *t : texts)
            Seed("fuzz_text", Op(op, QByteArray(t)));
    // The op byte has its high bit set. The path is UTF-8, so its accented letters arrive as
    // multibyte sequences.
    Seed("fuzz_text", Op(0x81, QStringLiteral("/Kazán/őű/ŐŰ").toUtf8()));
    // The decimal readers (ops 6 and 7): the edges of every rule.
    const char *numbers[] = {"0",
                             "+7",
                             "-0",
                             "007",
                             "255",
                             "256",
                             "2147483647",
                             "2147483648",
                             "4294967296",
                             "9223372036854775807",
                             "9223372036854775808",
                             "9999999999999999999",
                             "99999999999999999999",
                             "-9223372036854775808",
                             " 1",
                             "0x1F",
                             "1.-2.+3.0255"};
    // Ops 6 and 7 each receive the ten texts and the seventeen numbers, giving 54 seeds.
    for (std::uint8_t op = 6; op < 8; ++op) {
        for (const char *t : texts)
            Seed("fuzz_text", Op(op, QByteArray(t)));
        for (const char *t : numbers)
            Seed("fuzz_text", Op(op, QByteArray(t)));
    }
    // MacToHex of a piece of 19 nines once overflowed the decimal reader.
    Seed("fuzz_text", Op(2, QByteArrayLiteral(".-0.-0.9999999999999999999.-0.-0")));

    // --- plain replies: X, V, set-IP and other commands, table operations
    const QByteArray disc = QByteArrayLiteral("A0.26.75.12.200.3/80/AB0IC/x/Tulajdonos/K\xe9sz\xfcl\xe9k");
    const QByteArray disc2 = QByteArrayLiteral("A0.26.75.12.200.4/80/AB0M*/x/owner/name");
    Seed("fuzz_plain_reply", Record(0, disc));
    // An empty chunk still yields a selector byte and a zero length byte.
    Seed("fuzz_plain_reply", Record(0, disc) + Record(0, disc) + Record(5, {}) + Record(0, disc) + Record(6, {}));
    // The extra selector bits give 8, 16 and 65 (1 | 0x40).
    Seed("fuzz_plain_reply", Record(0, disc) + Record(0 | (1 << 3), disc2) + Record(0 | (2 << 3), disc2) + Record(4, {})
                                 + Record(1, QByteArrayLiteral("AV1.24")) + Record(1 | 0x40, QByteArrayLiteral("AV2")));
    Seed("fuzz_plain_reply", Record(2, QByteArrayLiteral("D")) + Record(2 | (1 << 3), QByteArrayLiteral("A")));
    Seed("fuzz_plain_reply", Record(3, disc) + Record(0, QByteArrayLiteral("A1.2.3.4.5/80")));
    // After the record, a raw length byte and the discovery text follow with no selector byte.
    Seed("fuzz_plain_reply", Record(7, QByteArrayLiteral("10.77.128.9")) + QByteArray(1, char(disc.size())) + disc);

    // --- TAVO datagrams through the dispatcher
    Seed("fuzz_tavo_packet", QByteArray(1, '\0') + Record(0, aeteiW));
    Seed("fuzz_tavo_packet", QByteArray(1, '\0') + Record(1, aeteiT) + Record(1, sysiT));
    Seed("fuzz_tavo_packet", QByteArray(1, '\x01') + Record(0, nameW) + Record(0, ownerW) + Record(0, sysiW));
    Seed("fuzz_tavo_packet", QByteArray(1, '\x09') + Record(0, aeteiW) + Record(0, nameW) + Record(0, ownerW) + Record(0, sysiW));
    Seed("fuzz_tavo_packet", QByteArray(1, '\x02') + Record(0, passW));
    Seed("fuzz_tavo_packet", QByteArray(1, '\x03') + Record(0, setIp));
    // The second record's selector has its top bit set (0x80).
    Seed("fuzz_tavo_packet", QByteArray(1, '\x04') + Record(0, tavowCetei) + Record(0x80, disc));
    Seed("fuzz_tavo_packet", QByteArray(1, '\0') + Record(0, shortSender));

    // --- TCP stream
    Seed("fuzz_tcp_stream", QByteArray(1, '\0') + QByteArray(1, char(asywe1.size())) + asywe1);
    Seed("fuzz_tcp_stream", QByteArray(1, '\0') + QByteArray(1, char(asywe0.size())) + asywe0);
    // Surrounds a whole packet with stray bytes, then ends with the first five bytes of it. The
    // chunk on the next line carries the remaining bytes, so one packet spans two chunks.
    const QByteArray mixed = Hex("11") + asywe1 + Hex("22") + asywe1.left(5);
    Seed("fuzz_tcp_stream", QByteArray(1, '\0') + QByteArray(1, char(mixed.size())) + mixed
                                + QByteArray(1, char(asywe1.size() - 5)) + asywe1.mid(5));
    // The first seven bytes of the packet are followed by the whole packet again, so a partial
    // packet is interrupted by a fresh start.
    const QByteArray restart = asywe1.left(7) + asywe1;
    Seed("fuzz_tcp_stream", QByteArray(1, '\x01') + QByteArray(1, char(restart.size())) + restart);

    // --- the echo filter: an answer and its copy through the other
    // endpoint, a late copy, and a flood from many addresses
    const QByteArray nameRec = QByteArray(1, char(nameW.size())) + nameW;
    // Each record is preceded by a one-byte value (0, 8, 0x78, …). The echo copies reuse the very
    // same bytes as the first answer.
    Seed("fuzz_echo_filter", QByteArray(1, '\0') + nameRec + QByteArray(1, '\x08') + nameRec);
    Seed("fuzz_echo_filter", QByteArray(1, '\0') + nameRec + QByteArray(1, '\x08') + nameRec + QByteArray(1, '\0') + nameRec
                                 + QByteArray(1, '\x78') + nameRec);
    Seed("fuzz_echo_filter", QByteArray(1, '\x01') + nameRec + QByteArray(1, '\x09') + nameRec + QByteArray(1, '\x12')
                                 + QByteArray(1, char(sysiW.size())) + sysiW);
    // Two leading bytes, 0x80 and 0x81, come before the first record.
    Seed("fuzz_echo_filter",
         QByteArray(1, '\x80') + QByteArray(1, '\x81') + QByteArray(1, '\0') + nameRec + QByteArray(1, '\x08') + nameRec);

    // --- discovery replies
    for (const QByteArray &r : {disc, disc2, QByteArrayLiteral("A0.26.75.12.200.3/80/AB0IC/x/o/a/b/10.1.1.1"),
                                QByteArrayLiteral("A/////"), QByteArrayLiteral("A1.2.3.4.5/80")})
        Seed("fuzz_discovery_reply", QByteArray(1, '\0') + r);

    // --- "AETEI" network information: whole, short, with the word given
    for (const QByteArray &d : {Aetei(2, 1), Aetei(1, 0), Aetei(0, 0), Aetei(2, 1).left(13)})
        Seed("fuzz_aetei_reply", Hex("45230100") + QByteArray(1, '\0') + d);
    // `mid(5)` drops the "AETEI" tag, leaving 19 bytes, and the flag byte is 1 instead of 0.
    Seed("fuzz_aetei_reply", Hex("07000000") + QByteArray(1, '\x01') + Aetei(2, 1).mid(5));

    // --- ardel-cli command lines: arguments separated by NUL bytes
    const QList<QList<QByteArray>> commandLines{
        {"scan", "--tavo", "--format", "json", "--address", "10.77.0.1", "--no-log"},
        {"scan", "--watch", "2.5", "--format", "json"},
        {"scan", "--diff", "before.json", "--log", "other.log", "--verbose"},
        {"set-ip", "00:1A:4B:0C:04:28", "192.168.1.50", "--password-file", "pw", "--force"},
        {"settings", "192.168.1.50", "--password-stdin", "--ip", "192.168.1.51", "--gateway", "192.168.1.1", "--mask",
         "255.255.255.0", "--mac", "0.26.75.12.7.170"},
        {"restart", "192.168.1.50", "--password", "titok"},
        {"write-mac", "192.168.1.50", "00-1a-4b-0c-07-aa"},
        {"apply", "plan.csv", "--check", "--report", "report.csv"},
        {"help", "scan"},
    };
    for (const QList<QByteArray> &line : commandLines) {
        // Arguments are joined with one NUL between them and none at either end. For example,
        // {"help", "scan"} becomes "help\0scan", 9 bytes.
        QByteArray bytes;
        for (const QByteArray &arg : line)
            bytes += (bytes.isEmpty() ? QByteArray() : QByteArray(1, '\0')) + arg;
        Seed("fuzz_cli_options", bytes);
    }

    // Reports how many seeds were counted. The exit code is 0 even when some seeds were not
    // written.
    std::printf("%d seeds written under %s\n", g_written, argv[1]);
    return 0;
}
