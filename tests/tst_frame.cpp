// SPDX-License-Identifier: LGPL-3.0-or-later
#include "frame_p.h"
#include "testsupport.h"

#include <QtTest/QtTest>

namespace {

// A receive buffer and its reader, used the way the device object uses them: bytes appended,
// whole frames taken, what was read discarded.
struct Receiver
{
    // Returns just the lines that this block completed, so a test can check what came out after
    // each one. The order matters: every whole frame is taken first, and only then is the read
    // part of the buffer thrown away. An unfinished tail stays in the buffer for the next call.
    QStringList feed(const QByteArray &bytes)
    {
        buffer.append(bytes);
        QStringList lines;
        QString line;
        while (reader.nextFrame(buffer, line))
            lines.append(line);
        reader.discardRead(buffer);
        return lines;
    }
    int pendingBytes() const { return buffer.size(); }

    // Buffer and reader belong together for the life of a Receiver. The reader is handed this same
    // buffer on each call, and a frame split over two blocks comes out whole only because both
    // outlive the call.
    QByteArray buffer;
    ZelFrameReader reader;
};

// Adds only STX and ETX and computes no length, so a test can write any length field it likes, a
// wrong one or none at all. The text ends at its first zero byte. Cases with a zero byte inside
// build their QByteArray with an explicit size instead.
QByteArray frame(const char *text)
{
    return '\x02' + QByteArray(text) + '\x03';
}

// The expected text of a frame includes its STX and ETX. Latin-1 maps each byte to one character,
// which is enough for the ASCII frames used here. The row with UTF-8 text converts with fromUtf8
// instead.
QString line(const char *text)
{
    return QString::fromLatin1(frame(text));
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. The test then runs once per row and fetches the columns by name, so
// names and types in QFETCH must match those in addColumn.
class tst_Frame : public QObject
{
    Q_OBJECT
private slots:
    void lengthAtDigitBorders_data();
    void lengthAtDigitBorders();
    void workedFrames_data();
    void workedFrames();
    void bodyCountsLocalBytes();

    void cutting_data();
    void cutting();
    void oneByteAnywhere_data();
    void oneByteAnywhere();
    void singleBytes();
    void garbageWithoutStxKeepsBufferSmall();
    void overlongUnfinishedFrameIsDropped();
    void overlongFrame_data();
    void overlongFrame();
    void longFrameAcrossManyBlocks();
    void bytesAppendedBetweenFramesAreRead();
    void framesAsBytes();
    void boundOfItsOwn();
    void body_data();
    void body();

    void replyItem_data();
    void replyItem();
};

// The length field counts the whole frame, its own digits included: body + STX + ";" + ETX +
// digits. With c=5 that is 5 + 3 + 1 = 9. With c=6 one digit would give 10, which needs two
// digits, so the frame has 11 bytes. In the same way c=95 skips 100 and gives 95 + 3 + 3 = 101.
void tst_Frame::lengthAtDigitBorders_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<int>("length");

    QTest::newRow("c=5") << 5 << 9;
    QTest::newRow("c=6, no 10-byte frame") << 6 << 11;
    QTest::newRow("c=94") << 94 << 99;
    QTest::newRow("c=95, no 100-byte frame") << 95 << 101;
    QTest::newRow("c=96") << 96 << 102;
    // Three digits would give 996 + 3 + 3 = 1002, which does not fit in three digits, so a fourth
    // is added and the total is 1003.
    QTest::newRow("c=996") << 996 << 1003;
    QTest::newRow("c=997") << 997 << 1004;
}

void tst_Frame::lengthAtDigitBorders()
{
    QFETCH(int, bodySize);
    QFETCH(int, length);

    // Body "PLT;" followed by the payload.
    const QString payload(bodySize - 4, QLatin1Char('x'));
    const QByteArray bytes = ZelDeviceProperty().pack(payload, QStringLiteral("PLT"));
    QCOMPARE(bytes.size(), length);
    QVERIFY(bytes.startsWith('\x02' + QByteArray::number(length) + ";PLT;"));
    QVERIFY(bytes.endsWith('\x03'));
    // Three ways to the same number must agree: the frame packed from type and payload, the length
    // computed from the body size alone, and the frame written from a ready body. The last body is
    // all "x", without a type or separator, so the length may depend on nothing but the size.
    QCOMPARE(ZelFrameWriter::frameLength(bodySize), qint64(length));
    QCOMPARE(ZelFrameWriter::frame(QByteArray(bodySize, 'x')).size(), length);
}

// The expected bytes are written out as hex rather than built with the frame() helper, so they
// check the length digits and separators independently. In the first row the body "CCMD;1010;" has
// 10 bytes, so the length is 10 + 3 + 2 = 15, seen as 31 35 after the STX.
void tst_Frame::workedFrames_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QByteArray>("hex");

    QTest::newRow("CCMD;1010;") << "CCMD"
                                << "1010;"
                                << QByteArray("02 31 35 3b 43 43 4d 44 3b 31 30 31 30 3b 03");
    QTest::newRow("CMD;GET138;") << "CMD"
                                 << "GET138;"
                                 << QByteArray("02 31 36 3b 43 4d 44 3b 47 45 54 31 33 38 3b 03");
    QTest::newRow("CMD;SET138:300;")
        << "CMD"
        << "SET138:300;"
        << QByteArray("02 32 30 3b 43 4d 44 3b 53 45 54 31 33 38 3a 33 30 30 3b 03");
    QTest::newRow("CMD;NUM:1;") << "CMD"
                                << "NUM:1;"
                                << QByteArray("02 31 35 3b 43 4d 44 3b 4e 55 4d 3a 31 3b 03");
    QTest::newRow("CMD;GET11;12;13;")
        << "CMD"
        << "GET11;12;13;"
        << QByteArray("02 32 31 3b 43 4d 44 3b 47 45 54 31 31 3b 31 32 3b 31 33 3b 03");
    QTest::newRow("empty payload") << "PLT"
                                   << "" << QByteArray("02 38 3b 50 4c 54 3b 03");
    // The tests run in a UTF-8 locale: the local 8-bit bytes of a job's text are its UTF-8,
    // whichever Qt the library is built with.
    QTest::newRow("PLT;中文; in a UTF-8 locale")
        << "PLT"
        << "中文;" << QByteArray("02 31 36 3b 50 4c 54 3b e4 b8 ad e6 96 87 3b 03");
}

void tst_Frame::workedFrames()
{
    QFETCH(QString, type);
    QFETCH(QString, payload);
    QFETCH(QByteArray, hex);

    QCOMPARE(ZelDeviceProperty().pack(payload, type).toHex(' '), hex);
    // The writer everything else uses gives the same frame from the whole body.
    const QByteArray body = (type + QLatin1Char(';') + payload).toLocal8Bit();
    QCOMPARE(ZelFrameWriter::frame(body).toHex(' '), hex);
}

// Guards against counting characters instead of bytes, which would give too short a length field
// for such text.
void tst_Frame::bodyCountsLocalBytes()
{
    // "中文" is two characters but more than two local 8-bit bytes.
    const QString payload = QStringLiteral("中文;");
    const QByteArray body = QByteArray("PLT;") + payload.toLocal8Bit();
    // "PLT;" and the payload are 4 + 3 = 7 characters. A local encoding that turned each character
    // into one byte would give 7 bytes, and the test would then prove nothing.
    QVERIFY(body.size() > 7);
    const QByteArray bytes = ZelDeviceProperty().pack(payload, QStringLiteral("PLT"));
    // The + 5 stands for STX, ";", ETX and a two-digit length, so the digits of that sum are the
    // digits of the frame length. In UTF-8 the body has 4 + 7 = 11 bytes: 11 + 5 = 16 has two
    // digits, and 11 + 3 + 2 = 16.
    const int length = body.size() + 3 + QByteArray::number(body.size() + 5).size();
    QCOMPARE(bytes.size(), length);
    QCOMPARE(bytes, '\x02' + QByteArray::number(length) + ';' + body + '\x03');
}

// Each row gives the blocks as they arrive, the lines expected after each block, and the bytes
// left over at the end. The test walks both lists with one index, so linesAfterBlock needs an
// entry for each block, an empty one where no frame is completed.
void tst_Frame::cutting_data()
{
    QTest::addColumn<QByteArrayList>("blocks");
    QTest::addColumn<QList<QStringList>>("linesAfterBlock");
    QTest::addColumn<QByteArray>("pending");

    const QByteArray get = frame("16;CMD;GET138;");
    const QByteArray set = frame("20;CMD;SET138:300;");

    QTest::newRow("one frame") << QByteArrayList{get}
                               << QList<QStringList>{{line("16;CMD;GET138;")}} << QByteArray();
    QTest::newRow("two frames in one block")
        << QByteArrayList{get + set}
        << QList<QStringList>{{line("16;CMD;GET138;"), line("20;CMD;SET138:300;")}} << QByteArray();
    QTest::newRow("split over two blocks")
        << QByteArrayList{get.left(5), get.mid(5)}
        << QList<QStringList>{{}, {line("16;CMD;GET138;")}} << QByteArray();
    QTest::newRow("garbage before STX")
        << QByteArrayList{"xx" + get} << QList<QStringList>{{line("16;CMD;GET138;")}}
        << QByteArray();
    QTest::newRow("STX junk STX frame")
        << QByteArrayList{"\x02junk" + get} << QList<QStringList>{{line("16;CMD;GET138;")}}
        << QByteArray();
    QTest::newRow("lone ETX") << QByteArrayList{"\x03"} << QList<QStringList>{{}} << QByteArray();
    QTest::newRow("ETX without STX, then a frame")
        << QByteArrayList{"abc\x03" + get} << QList<QStringList>{{line("16;CMD;GET138;")}}
        << QByteArray();
    QTest::newRow("start of the next frame waits")
        << QByteArrayList{get + set.left(6), set.mid(6)}
        << QList<QStringList>{{line("16;CMD;GET138;")}, {line("20;CMD;SET138:300;")}}
        << QByteArray();
    // Literals are split after \x02 wherever a digit or a letter from a to f follows, because a
    // hex escape takes in as many hex digits as it finds. Here the tail holds two STX; only the
    // bytes from the last one, "12;C" with its STX, may be kept.
    QTest::newRow("unfinished tail kept from its last STX")
        << QByteArrayList{get
                          + "zz\x02"
                            "ab\x02"
                            "12;C"}
        << QList<QStringList>{{line("16;CMD;GET138;")}}
        << QByteArray("\x02"
                      "12;C");
    QTest::newRow("tail without STX is dropped")
        << QByteArrayList{get + "noise"} << QList<QStringList>{{line("16;CMD;GET138;")}}
        << QByteArray();
    QTest::newRow("garbage between blocks of one frame")
        << QByteArrayList{"\x02"
                          "15;",
                          "junk\x02"
                          "15;CCMD;1010;\x03"}
        << QList<QStringList>{{}, {line("15;CCMD;1010;")}} << QByteArray();
    QTest::newRow("wrong length field is ignored")
        << QByteArrayList{frame("99;CMD;GET1;")} << QList<QStringList>{{line("99;CMD;GET1;")}}
        << QByteArray();
    // The size 14 is given because the constructor would otherwise stop at the zero byte. The
    // frame is still cut at its ETX, but its text stops before the zero, so the expected line has
    // neither "x;" nor an ETX.
    QTest::newRow("zero byte ends the text") << QByteArrayList{QByteArray("\x02"
                                                                          "13;CCMD;1\0x;\x03",
                                                                          14)}
                                             << QList<QStringList>{{QStringLiteral("\x02"
                                                                                   "13;CCMD;1")}}
                                             << QByteArray();
    QTest::newRow("UTF-8 text") << QByteArrayList{frame("20;CCMD;55,\xe4\xb8\xad;")}
                                << QList<QStringList>{{QString::fromUtf8(
                                       frame("20;CCMD;55,\xe4\xb8\xad;"))}}
                                << QByteArray();
}

// One Receiver takes all blocks of a row, so state carried from block to block is part of what is
// tested.
void tst_Frame::cutting()
{
    QFETCH(QByteArrayList, blocks);
    QFETCH(QList<QStringList>, linesAfterBlock);
    QFETCH(QByteArray, pending);

    Receiver receiver;
    for (int i = 0; i < blocks.size(); ++i)
        QCOMPARE(receiver.feed(blocks.at(i)), linesAfterBlock.at(i));
    QCOMPARE(receiver.pendingBytes(), pending.size());
    if (!pending.isEmpty()) {
        // The kept tail completes into a frame with the next block.
        QCOMPARE(receiver.feed("MD;\x03"), QStringList{QString::fromLatin1(pending + "MD;\x03")});
    }
}

void tst_Frame::oneByteAnywhere_data()
{
    QTest::addColumn<char>("byte");
    QTest::newRow("STX") << '\x02';
    QTest::newRow("zero") << '\0';
    QTest::newRow("first byte of a UTF-8 sequence") << '\xc3';
    QTest::newRow("byte above ASCII alone") << '\xff';
    QTest::newRow("DEL") << '\x7f';
    QTest::newRow("control byte") << '\x01';
}

// One byte of a kind at every place of frames of every length up to past the longest reply:
// the text is what a plain reading of the rule gives, wherever the byte falls.
void tst_Frame::oneByteAnywhere()
{
    QFETCH(char, byte);
    for (int size = 1; size <= 70; ++size) {
        for (int at = 0; at < size; ++at) {
            QByteArray body(size, 'a');
            // Gives the bytes a repeating run from "0" to "W", all plain ASCII, so a text that
            // starts or ends at the wrong place differs from the expected one.
            for (int i = 0; i < size; ++i)
                body[i] = char('0' + (i % 40));
            body[at] = byte;
            const QByteArray bytes = '\x02' + body + '\x03' + frame("15;CCMD;1010;");
            // The last STX before the ETX starts the frame; its text ends at a zero byte.
            const QByteArray framed = bytes.left(size + 2);
            const QByteArray from = framed.mid(framed.lastIndexOf('\x02'));
            const QStringList expected{
                QString::fromUtf8(from.constData(),
                                  int(qstrnlen(from.constData(), uint(from.size())))),
                line("15;CCMD;1010;")};
            Receiver receiver;
            const QStringList lines = receiver.feed(bytes);
            // The message names the size and place, which the row name alone would not tell, since
            // one row runs through 2485 combinations.
            QVERIFY2(lines == expected,
                     qPrintable(QStringLiteral("size %1, byte at %2: %3")
                                    .arg(size)
                                    .arg(at)
                                    .arg(lines.value(0))));
            QCOMPARE(receiver.pendingBytes(), 0);
        }
    }
}

// The smallest possible blocks: discardRead runs after every byte, so a frame survives only if its
// unfinished start is kept each time. The lone ETX between the frames must yield no line.
void tst_Frame::singleBytes()
{
    const QByteArray stream = "xx" + frame("16;CMD;GET138;") + "\x03" + frame("15;CCMD;1010;");
    Receiver receiver;
    QStringList lines;
    for (const char byte : stream)
        lines += receiver.feed(QByteArray(1, byte));
    QCOMPARE(lines, QStringList({line("16;CMD;GET138;"), line("15;CCMD;1010;")}));
    QCOMPARE(receiver.pendingBytes(), 0);
}

// Feeds 256 blocks of 4096 bytes, 1 MiB in all. Bytes without an STX can never start a frame, so
// nothing may stay behind after any block, and the reader must still find a frame afterwards.
void tst_Frame::garbageWithoutStxKeepsBufferSmall()
{
    Receiver receiver;
    const QByteArray noise(4096, 'n');
    for (int i = 0; i < 256; ++i) {
        QCOMPARE(receiver.feed(noise), QStringList());
        QCOMPARE(receiver.pendingBytes(), 0);
    }
    QCOMPARE(receiver.feed(frame("15;CCMD;1010;")), QStringList{line("15;CCMD;1010;")});
}

void tst_Frame::overlongUnfinishedFrameIsDropped()
{
    // Without its ETX a tail of MaxFrameBytes - 1 bytes may still complete a frame; one more
    // byte and it can only become a frame that would be dropped.
    Receiver receiver;
    const QByteArray start = "\x02"
                             "99;PLT;";
    receiver.feed(start + QByteArray(ZelFrameReader::MaxFrameBytes - 1 - start.size(), 'a'));
    QCOMPARE(receiver.pendingBytes(), ZelFrameReader::MaxFrameBytes - 1);

    // The message must be announced before the call that causes it. ignoreMessage also makes the
    // test fail if the warning does not come, so this line checks that the drop is reported.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^ZelFrameReader::discardRead: ")));
    receiver.feed("a");
    QCOMPARE(receiver.pendingBytes(), 0);

    // The rest of the dropped frame is noise; the next frame comes through.
    QCOMPARE(receiver.feed("rest\x03" + frame("15;CCMD;1010;")),
             QStringList{line("15;CCMD;1010;")});
}

// The limit itself is still allowed: a frame of exactly MaxFrameBytes, STX and ETX included, is
// taken, and one byte more is not. A blockSize of 0 means that the whole stream comes in one
// block. Cutting must not change the outcome, so both sizes at the border are run both ways.
void tst_Frame::overlongFrame_data()
{
    QTest::addColumn<int>("frameSize");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<bool>("taken");

    const int max = ZelFrameReader::MaxFrameBytes;
    QTest::newRow("at the limit, one block") << max << 0 << true;
    QTest::newRow("at the limit, in small blocks") << max << 1000 << true;
    QTest::newRow("one byte over, one block") << max + 1 << 0 << false;
    QTest::newRow("one byte over, in small blocks") << max + 1 << 1000 << false;
    QTest::newRow("1 MiB, one block") << 1024 * 1024 << 0 << false;
}

void tst_Frame::overlongFrame()
{
    QFETCH(int, frameSize);
    QFETCH(int, blockSize);
    QFETCH(bool, taken);

    const QByteArray head = "\x02"
                            "99;CMD;";
    // The pattern is repeated more often than needed and then cut, so the body fits odd and even
    // sizes alike. The 1 taken off is the ETX; head already counts the STX.
    const QByteArray body = QByteArray("A;").repeated(frameSize).left(frameSize - head.size() - 1);
    const QByteArray longFrame = head + body + '\x03';
    QCOMPARE(longFrame.size(), frameSize);
    const QByteArray next = frame("15;CCMD;1010;");
    const QByteArray stream = longFrame + next;

    // The pattern leaves the method name open, because the warning may come from either step of
    // the reader, depending on how the frame is cut into blocks.
    if (!taken)
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("^ZelFrameReader::[a-zA-Z]+: dropped ")));
    Receiver receiver;
    QStringList lines;
    const int step = blockSize > 0 ? blockSize : stream.size();
    for (int at = 0; at < stream.size(); at += step) {
        lines += receiver.feed(stream.mid(at, step));
        // Holds after each block and not just at the end: a tail of MaxFrameBytes without its ETX
        // could only become a frame over the limit, so it may not be kept.
        QVERIFY(receiver.pendingBytes() < ZelFrameReader::MaxFrameBytes);
    }
    QStringList expected{line("15;CCMD;1010;")};
    if (taken)
        expected.prepend(QString::fromLatin1(longFrame));
    QCOMPARE(lines, expected);
    QCOMPARE(receiver.pendingBytes(), 0);
}

// The first start collects 402 bytes after its STX and is then given up for the second. The
// expected line is STX, "1", 100 times "gh", ";" and ETX.
void tst_Frame::longFrameAcrossManyBlocks()
{
    // An unfinished frame keeps its STX across calls; an STX inside a later block restarts it.
    Receiver receiver;
    QStringList lines;
    lines += receiver.feed("\x02"
                           "ab");
    for (int i = 0; i < 100; ++i)
        lines += receiver.feed("cdef");
    lines += receiver.feed("\x02"
                           "1");
    for (int i = 0; i < 100; ++i)
        lines += receiver.feed("gh");
    lines += receiver.feed(";\x03");
    QCOMPARE(lines,
             QStringList{QStringLiteral("\x02"
                                        "1")
                         + QStringLiteral("gh").repeated(100) + QStringLiteral(";\x03")});
}

// Here nextFrame is called again on a buffer that has grown, with no discardRead in between. The
// reader must carry on from its place in the buffer and also see the new bytes, not just those
// present at the first call.
void tst_Frame::bytesAppendedBetweenFramesAreRead()
{
    // A slot spinning the event loop while a frame is dispatched lets the transport append
    // the next block before the reader is asked again.
    QByteArray buffer = frame("16;CMD;GET138;")
                        + "\x02"
                          "20;CMD;";
    ZelFrameReader reader;
    QString text;
    QVERIFY(reader.nextFrame(buffer, text));
    QCOMPARE(text, line("16;CMD;GET138;"));
    buffer.append(frame("15;CCMD;1010;"));
    // The unfinished tail of the first block is garbage before the STX of the appended frame,
    // so it goes with that frame's chunk.
    QVERIFY(reader.nextFrame(buffer, text));
    QCOMPARE(text, line("15;CCMD;1010;"));
    QVERIFY(!reader.nextFrame(buffer, text));
    reader.discardRead(buffer);
    QCOMPARE(buffer, QByteArray());
}

// The bytes of each frame as they came, zero bytes and all: what a machine reads.
void tst_Frame::framesAsBytes()
{
    const QByteArray a("\x02"
                       "16;CMD;G\0T138;\x03",
                       16);
    const QByteArray b = frame("99;CCMD;1010;"); // the length field is never read
    QByteArray buffer = "xx\x02junk" + a + "\x03" + b + "\x02"
                                                       "1";
    ZelFrameReader reader;
    QByteArrayList frames;
    QByteArray next;
    while (reader.nextFrame(buffer, next))
        frames.append(next);
    QCOMPARE(frames, QByteArrayList({a, b}));
    // The return value counts only the bytes of a dropped overlong frame. The noise before and
    // between the frames is removed as well, yet the result is 0, and the unfinished start stays
    // in the buffer.
    QCOMPARE(reader.discardRead(buffer), 0);
    QCOMPARE(buffer, QByteArray("\x02"
                                "1"));
}

// A reader with a bound of its own (a machine takes a host's long jobs) drops an unfinished
// frame that outgrows it, says how much it dropped, and reads on.
void tst_Frame::boundOfItsOwn()
{
    // With a bound of 16, the first 1 + 10 = 11 bytes may still become a frame and are kept. Ten
    // more make 21, which is past the bound, so all 21 go. The frame at the end has 15 bytes and
    // fits.
    ZelFrameReader reader(16);
    QByteArray buffer("\x02"
                      "0123456789");
    QByteArray next;
    QVERIFY(!reader.nextFrame(buffer, next));
    QCOMPARE(reader.discardRead(buffer), 0);
    buffer += "0123456789";
    QVERIFY(!reader.nextFrame(buffer, next));
    QTest::ignoreMessage(QtWarningMsg,
                         "ZelFrameReader::discardRead: dropped an unfinished frame of 21 bytes "
                         "(a frame has at most 16)");
    QCOMPARE(reader.discardRead(buffer), 21);
    QVERIFY(buffer.isEmpty());
    buffer += "tail" + frame("15;CCMD;1010;");
    QVERIFY(reader.nextFrame(buffer, next));
    QCOMPARE(next, frame("15;CCMD;1010;"));
}

// The body starts after the first ";" and runs up to the ETX, or to the end if there is none.
// Later separators belong to it. Without any ";" there is no length field to skip and the body is
// empty.
void tst_Frame::body_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("read") << frame("16;CMD;GET138;") << QByteArray("CMD;GET138;");
    QTest::newRow("items keep their own separators")
        << frame("27;CMD;SET11:4464;12:1;13:0;") << QByteArray("CMD;SET11:4464;12:1;13:0;");
    QTest::newRow("length field not read") << frame("99;CCMD;1010;") << QByteArray("CCMD;1010;");
    QTest::newRow("no length field") << frame("CCMD") << QByteArray();
    QTest::newRow("empty frame") << frame("") << QByteArray();
    QTest::newRow("empty body") << frame("5;") << QByteArray();
    QTest::newRow("chunk without ETX") << QByteArray("\x02" "15;CCMD;1010;")
                                       << QByteArray("CCMD;1010;");
}

// The body is what a machine acts on: the type and payload after the length field.
void tst_Frame::body()
{
    // These locals hide the frame() helper and the slot's own name; the call below is qualified,
    // so it still reaches the reader's function.
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, body);
    QCOMPARE(ZelFrameReader::body(frame), body);
}

// An item is split at its last colon. The part before it gives a name of leading "A" to "Z" and
// then a number, which must take up all the rest or it is 0; the part after it is the value. So
// "A12:3:4" splits into "A12:3" and "4", and "12:3" is no number. Without a colon the whole item
// is also the value.
void tst_Frame::replyItem_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("value");

    QTest::newRow("GET140:5") << "GET140:5"
                              << "GET" << 140 << "5";
    QTest::newRow("no name") << "141:6"
                             << "" << 141 << "6";
    QTest::newRow("SET27:0") << "SET27:0"
                             << "SET" << 27 << "0";
    QTest::newRow("last colon splits") << "A12:3:4"
                                       << "A" << 0 << "4";
    QTest::newRow("no colon") << "GET140"
                              << "GET" << 140 << "GET140";
    QTest::newRow("empty") << ""
                           << "" << 0 << "";
    QTest::newRow("lower case is no name") << "get140:5"
                                           << "" << 0 << "5";
    QTest::newRow("negative value") << "SET11:-200"
                                    << "SET" << 11 << "-200";
    QTest::newRow("outside Latin-1 arrives as ?") << QStringLiteral("GET1:中") << "GET" << 1 << "?";
    // The number is the Latin-1 bytes read in base 10, whatever a quicker way would read.
    QTest::newRow("minus sign") << "GET-5:1"
                                << "GET" << -5 << "1";
    QTest::newRow("plus sign") << "GET+5:1"
                               << "GET" << 5 << "1";
    QTest::newRow("blank before the number") << "GET 5:1"
                                             << "GET" << 5 << "1";
    QTest::newRow("blank after the number") << "GET5 :1"
                                            << "GET" << 5 << "1";
    QTest::newRow("leading zeros") << "GET0012:1"
                                   << "GET" << 12 << "1";
    QTest::newRow("nine digits") << "GET123456789:1"
                                 << "GET" << 123456789 << "1";
    QTest::newRow("ten digits") << "GET1234567890:1"
                                << "GET" << 1234567890 << "1";
    QTest::newRow("largest int") << "GET2147483647:1"
                                 << "GET" << 2147483647 << "1";
    // One past the largest int does not wrap to a negative number; it reads as 0, like text that
    // is no number.
    QTest::newRow("past the largest int") << "GET2147483648:1"
                                          << "GET" << 0 << "1";
    QTest::newRow("digits outside ASCII") << QStringLiteral("GET١٢:1") << "GET" << 0 << "1";
    QTest::newRow("name outside ASCII") << QStringLiteral("GÉT12:3") << "G" << 0 << "3";
    QTest::newRow("two colons at the end") << "GET12::"
                                           << "GET" << 0 << "";
    QTest::newRow("no number") << "GET:5"
                               << "GET" << 0 << "5";
    // The value is read back as UTF-8 from Latin-1 bytes.
    QTest::newRow("Latin-1 value is no UTF-8")
        << QStringLiteral("GET12:3é") << "GET" << 12 << QStringLiteral("3\uFFFD");
    QTest::newRow("Latin-1 bytes that are UTF-8")
        << QStringLiteral("GET12:Ã©") << "GET" << 12 << QStringLiteral("é");
    QTest::newRow("surrogate pair, two units") << QStringLiteral("GET12:😀") << "GET" << 12 << "??";
    // A name ends at the first unit that is no "A" to "Z", wherever it falls.
    QTest::newRow("long name") << QString(70, QLatin1Char('A')) + "12:3"
                               << QString(70, QLatin1Char('A')) << 12 << "3";
    QTest::newRow("name of nine, Z last") << "ABCDEFGHZ1:2"
                                          << "ABCDEFGHZ" << 1 << "2";
    // "@" and "[" are the neighbours of "A" and "Z" in ASCII, so this row and the next catch a
    // range check that is off by one at either end. The sign stays in front of the digit, so the
    // number is 0.
    QTest::newRow("@ after a name of four") << "ABCD@1:2"
                                            << "ABCD" << 0 << "2";
    QTest::newRow("[ after a name of five") << "ABCDE[1:2"
                                            << "ABCDE" << 0 << "2";
    QTest::newRow("lower case after a name of eight") << "ABCDEFGHa1:2"
                                                      << "ABCDEFGH" << 0 << "2";
    // The low byte of 0x8041 is 0x41, an "A". A check that looked at the low byte alone would read
    // the name on as "ABADEFGH".
    QTest::newRow("A past 0x8000 in a name")
        << QString(QStringLiteral("AB") + QChar(0x8041) + QStringLiteral("DEFGH1:2")) << "AB" << 0
        << "2";
    QTest::newRow("long value outside ASCII")
        << QStringLiteral("GET1:") + QString(70, QChar(0xE9)) << "GET" << 1
        << QString(70, QChar(0xFFFD));
}

void tst_Frame::replyItem()
{
    QFETCH(QString, item);
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, value);

    // The results start with values that no row expects, so an output that decode_cmd leaves unset
    // shows up as a failure, even where the row expects an empty text or 0.
    QString gotName = QStringLiteral("stale");
    int gotNumber = -1;
    QString gotValue = QStringLiteral("stale");
    ZelCommonInterface device;
    device.decode_cmd(item, gotName, gotNumber, gotValue);
    QCOMPARE(gotName, name);
    QCOMPARE(gotNumber, number);
    QCOMPARE(gotValue, value);
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included below it.
QTEST_MAIN(tst_Frame)
#include "tst_frame.moc"
