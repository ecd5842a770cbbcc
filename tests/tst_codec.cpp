// SPDX-License-Identifier: LGPL-3.0-or-later
#include "registry_p.h"
#include "testsupport.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <memory>
#include <vector>

using Type = ZelDeviceInterface::ZelDeviceCMDType;

namespace {

// Puts STX (0x02) and ETX (0x03) around the text and nothing more; the caller writes the leading
// length itself. That number counts the whole frame, its own digits and both delimiters included:
// "16;CMD;GET138;" has 14 characters, and the two delimiters make 16.
QByteArray frame(const QByteArray &text)
{
    return '\x02' + text + '\x03';
}

// A group record with members registered on it, as the catalogue builds command groups.
struct Group
{
    // keys becomes the value of the record and gives the order of the fields in a frame. The
    // members are registered in their own order, and a key without a member stays a gap. Members
    // get the codes 0; the codes seen in the frames are those of the record.
    Group(int getCmd, int setCmd, const QStringList &keys,
          const QList<QPair<QString, QVariant>> &members)
    {
        record.init(keys, QString(), QString(), getCmd, setCmd, 1, ZelDeviceInterface::CCMD, {});
        for (const auto &member : members) {
            auto owned = std::make_unique<ZelDeviceProperty>();
            owned->init(member.second, QString(), QString(), 0, 0, 1, ZelDeviceInterface::CCMD, {});
            // The registry gets the raw pointer before ownership moves into the vector. Moving a
            // unique_ptr leaves the property at its address, so the registered pointer stays valid
            // even when the vector grows.
            ZelRegistry::registerProperty(&record, member.first.toLatin1().constData(),
                                          owned.get());
            // this-> is needed because the parameter of the same name hides the field.
            this->members.push_back(std::move(owned));
        }
    }
    // i counts the registered members, not the keys: with keys X, Y, Z and members X and Z,
    // member(1) is Z. An index out of range throws from at().
    ZelDeviceProperty *member(int i) { return members.at(size_t(i)).get(); }

    ZelDeviceProperty record;
    // Owns the members whose addresses were registered on the record.
    std::vector<std::unique_ptr<ZelDeviceProperty>> members;
};

} // namespace

// Checks how a ZelDeviceProperty turns its codes and value into frames (get_cmd_bytes,
// set_cmd_bytes) and a reply back into its value (set_decode), with no device or link involved. Qt
// Test runs the private slots in the order declared here. A slot that has a partner with the same
// name plus _data runs once for each row the partner adds, so both must be declared.
class tst_Codec : public QObject
{
    Q_OBJECT
private slots:
    void readCommand_data();
    void readCommand();
    void writeCommand_data();
    void writeCommand();
    void groupWrite_data();
    void groupWrite();
    void largePltJob();
    void ccmdValueThatBreaksTheFrame_data();
    void ccmdValueThatBreaksTheFrame();
    void ccmdValueUnitAtAnyPlace_data();
    void ccmdValueUnitAtAnyPlace();

    void decodeText_data();
    void decodeText();
    void decodeNegativeIntoUnsigned_data();
    void decodeNegativeIntoUnsigned();
    void decodeValues_data();
    void decodeValues();
    void decodeGroup();
    void decodeNeverSignals();
    void lengthThreeRoundTrip_data();
    void lengthThreeRoundTrip();
};

// An empty expected array means that no frame is built. A CMD read names length consecutive codes,
// with GET before the first alone: code 11 and length 3 give GET11;12;13;. A CCMD read names its
// one code, followed by the parameters, separated by commas.
void tst_Codec::readCommand_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<int>("getCmd");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("param");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("CMD length 1") << Type::CMD << 138 << 1 << QStringList()
                                  << frame("16;CMD;GET138;");
    QTest::newRow("CMD length 3") << Type::CMD << 11 << 3 << QStringList()
                                  << frame("21;CMD;GET11;12;13;");
    QTest::newRow("CMD length 6") << Type::CMD << 1 << 6 << QStringList()
                                  << frame("24;CMD;GET1;2;3;4;5;6;");
    QTest::newRow("CCMD") << Type::CCMD << 1010 << 1 << QStringList() << frame("15;CCMD;1010;");
    QTest::newRow("CCMD group") << Type::CCMD << 16 << 1 << QStringList() << frame("13;CCMD;16;");
    QTest::newRow("CCMD with parameters")
        << Type::CCMD << 5 << 1 << QStringList{"1", "x"} << frame("16;CCMD;5,1,x;");
    // Code 0 and length 0 both leave nothing to ask for. The types in the rows from UnCMD to QRPLT
    // have no read frame, although their code and length would do for a CMD record.
    QTest::newRow("CMD get code 0") << Type::CMD << 0 << 1 << QStringList() << QByteArray();
    QTest::newRow("CMD length 0") << Type::CMD << 138 << 0 << QStringList() << QByteArray();
    QTest::newRow("UnCMD") << Type::UnCMD << 138 << 1 << QStringList() << QByteArray();
    QTest::newRow("NUM") << Type::NUM << 1 << 1 << QStringList() << QByteArray();
    QTest::newRow("PLT") << Type::PLT << 1 << 1 << QStringList() << QByteArray();
    QTest::newRow("PPLT") << Type::PPLT << 1 << 1 << QStringList() << QByteArray();
    QTest::newRow("QRPLT") << Type::QRPLT << 1 << 1 << QStringList() << QByteArray();
}

// Read and write code are the same here; groupWrite(), with 16 and 15, is the test that tells them
// apart.
void tst_Codec::readCommand()
{
    QFETCH(Type, type);
    QFETCH(int, getCmd);
    QFETCH(int, length);
    QFETCH(QStringList, param);
    QFETCH(QByteArray, expected);

    ZelDeviceProperty record;
    record.init(0u, QString(), QString(), getCmd, getCmd, length, type, param);
    QCOMPARE(record.get_cmd_bytes(), expected);
}

// With a length above 1, CMD spreads the value over that many consecutive codes as 16-bit parts,
// low part first, and the codes after the second get 0. 70000 is 1 * 65536 + 4464, so the codes
// 11, 12 and 13 get 4464, 1 and 0.
void tst_Codec::writeCommand_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<int>("setCmd");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("param");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("CMD 300") << Type::CMD << 138 << 1 << QStringList() << QVariant(300u)
                             << frame("20;CMD;SET138:300;");
    QTest::newRow("CMD double 500.0")
        << Type::CMD << 7 << 1 << QStringList() << QVariant(500.0) << frame("18;CMD;SET7:500;");
    QTest::newRow("CMD length 3, 70000")
        << Type::CMD << 11 << 3 << QStringList() << QVariant(70000u)
        << frame("30;CMD;SET11:4464;12:1;13:0;");
    // -200 is 0xFFFFFF38 in 32 bits: the low half 0xFF38 is 65336 and the high half 0xFFFF is
    // 65535. The third code still gets 0 and not an extended sign; in step with that,
    // decodeValues() expects a third value to be ignored.
    QTest::newRow("CMD length 3, int -200")
        << Type::CMD << 11 << 3 << QStringList() << QVariant(-200)
        << frame("35;CMD;SET11:65336;12:65535;13:0;");
    // 65535 and 65536 stand on either side of the carry: the first fills the low part, the second
    // leaves it 0 and puts 1 into the high part.
    QTest::newRow("CMD length 3, 65535")
        << Type::CMD << 11 << 3 << QStringList() << QVariant(65535u)
        << frame("31;CMD;SET11:65535;12:0;13:0;");
    QTest::newRow("CMD length 3, 65536") << Type::CMD << 11 << 3 << QStringList()
                                         << QVariant(65536u) << frame("27;CMD;SET11:0;12:1;13:0;");
    QTest::newRow("CMD length 2") << Type::CMD << 11 << 2 << QStringList() << QVariant(65537u)
                                  << frame("22;CMD;SET11:1;12:1;");
    QTest::newRow("CMD length 6") << Type::CMD << 1 << 6 << QStringList() << QVariant(3u)
                                  << frame("36;CMD;SET1:3;2:0;3:0;4:0;5:0;6:0;");
    // A write of length 6 is still built; 7 and 0 give no frame at all rather than a shortened
    // one.
    QTest::newRow("CMD length 7 is not written")
        << Type::CMD << 1 << 7 << QStringList() << QVariant(3u) << QByteArray();
    QTest::newRow("CMD length 0 is not written")
        << Type::CMD << 1 << 0 << QStringList() << QVariant(3u) << QByteArray();
    QTest::newRow("CCMD scalar") << Type::CCMD << 1010 << 1 << QStringList() << QVariant(2)
                                 << frame("17;CCMD;1010,2;");
    QTest::newRow("CCMD scalar with parameters") << Type::CCMD << 5 << 1 << QStringList{"1", "x"}
                                                 << QVariant(9) << frame("18;CCMD;5,1,x,9;");
    QTest::newRow("CCMD text") << Type::CCMD << 44 << 1 << QStringList() << QVariant("ZEL-01")
                               << frame("20;CCMD;44,ZEL-01;");
    // A list value makes the record a group, except when it has a single entry. Then the entry
    // itself is written as the value, although no member A is registered.
    QTest::newRow("CCMD one-key list is scalar")
        << Type::CCMD << 44 << 1 << QStringList() << QVariant(QStringList{"A"})
        << frame("15;CCMD;44,A;");
    // NUM travels under the CMD tag, and its set code 1 does not appear in the frame.
    QTest::newRow("NUM") << Type::NUM << 1 << 1 << QStringList() << QVariant(3)
                         << frame("15;CMD;NUM:3;");
    // For PLT, PPLT and QRPLT the text follows the tag untouched and no separator is added:
    // "IN;PU0,0;" brings its own last semicolon. The set code is not sent, yet it must not be 0,
    // as the row "set code 0, PLT" shows.
    QTest::newRow("PLT") << Type::PLT << 1 << 1 << QStringList() << QVariant("IN;PU0,0;")
                         << frame("18;PLT;IN;PU0,0;");
    QTest::newRow("PPLT") << Type::PPLT << 1 << 1 << QStringList() << QVariant("IN;")
                          << frame("13;PPLT;IN;");
    QTest::newRow("QRPLT") << Type::QRPLT << 1 << 1 << QStringList() << QVariant("IN;")
                           << frame("15;QR_PLT;IN;");
    QTest::newRow("set code 0") << Type::CMD << 0 << 1 << QStringList() << QVariant(1u)
                                << QByteArray();
    QTest::newRow("set code 0, PLT")
        << Type::PLT << 0 << 1 << QStringList() << QVariant("IN;") << QByteArray();
    QTest::newRow("UnCMD") << Type::UnCMD << 5 << 1 << QStringList() << QVariant(1u)
                           << QByteArray();
}

// The read code is 0 in each row, so the frame can come from the set code alone.
void tst_Codec::writeCommand()
{
    QFETCH(Type, type);
    QFETCH(int, setCmd);
    QFETCH(int, length);
    QFETCH(QStringList, param);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, expected);

    ZelDeviceProperty record;
    record.init(value, QString(), QString(), 0, setCmd, length, type, param);
    QCOMPARE(record.set_cmd_bytes(), expected);
}

// The fields follow the order of keys. A key without a member is left out together with its comma,
// so later fields move up: the row with NOT_THERE expects the same frame as the row without it.
void tst_Codec::groupWrite_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("two members") << QStringList{"CAMERA_OFFSET_X", "CAMERA_OFFSET_Y"}
                                 << frame("23;CCMD;15,-1.5,2.25;");
    QTest::newRow("missing member skipped")
        << QStringList{"CAMERA_OFFSET_X", "NOT_THERE", "CAMERA_OFFSET_Y"}
        << frame("23;CCMD;15,-1.5,2.25;");
    // WIDGET and UI_CTRL are found on the record, since groupWrite() sets both, but they hold no
    // member record. What a property holds has to decide whether it is a member, not whether its
    // name exists.
    QTest::newRow("descriptor is no member")
        << QStringList{"WIDGET", "CAMERA_OFFSET_Y"} << frame("18;CCMD;15,2.25;");
    QTest::newRow("editor is no member")
        << QStringList{"UI_CTRL", "CAMERA_OFFSET_X"} << frame("18;CCMD;15,-1.5;");
}

// Reading a group sends the bare code 16 without fields; writing uses code 15 and collects the
// values of the members.
void tst_Codec::groupWrite()
{
    QFETCH(QStringList, keys);
    QFETCH(QByteArray, expected);

    Group group(16, 15, keys, {{"CAMERA_OFFSET_X", -1.5}, {"CAMERA_OFFSET_Y", 2.25}});
    group.record.setProperty("WIDGET", QJsonObject{{"widget", "QGroupBox"}});
    // A plain QObject behind the pointer: code that took UI_CTRL for a member would treat an
    // object of another type as a property record.
    QObject editor;
    group.record.setProperty("UI_CTRL", QVariant::fromValue(static_cast<void *>(&editor)));
    QCOMPARE(group.record.get_cmd_bytes(), frame("13;CCMD;16;"));
    QCOMPARE(group.record.set_cmd_bytes(), expected);
}

// A CCMD value may hold neither a separator nor a control character. The last row puts the bad
// text into a member of a group instead of a single record.
void tst_Codec::ccmdValueThatBreaksTheFrame_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("inGroup");

    QTest::newRow("item separator") << "a;b" << false;
    QTest::newRow("field separator") << "a,b" << false;
    // The literal is split because a hex escape takes in as many hex digits as follow it: in one
    // piece, \x02b would be the single character 0x2B, a plus sign.
    QTest::newRow("STX") << "a\x02"
                            "b"
                         << false;
    QTest::newRow("ETX") << "a\x03" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("DEL") << "a\x7f" << false;
    QTest::newRow("group member") << "a;b" << true;
}

// Such a value would reach the machine as other fields (DEVICE_ID "a;b" would store "a"), so
// no frame is built.
void tst_Codec::ccmdValueThatBreaksTheFrame()
{
    QFETCH(QString, value);
    QFETCH(bool, inGroup);

    // The test also fails if this warning does not come. 44 is the set code of the single record
    // and 15 that of the group, so for a bad member the warning names the group's code.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "^ZelDeviceProperty::set_cmd_bytes: CCMD (44|15): the value holds")));
    if (inGroup) {
        // X is fine and Y is not: the whole frame is given up, not just the one field.
        Group group(16, 15, {"X", "Y"}, {{"X", QStringLiteral("ok")}, {"Y", value}});
        QCOMPARE(group.record.set_cmd_bytes(), QByteArray());
    } else {
        ZelDeviceProperty record;
        record.init(value, QString(), QString(), 45, 44, 1, Type::CCMD, {});
        QCOMPARE(record.set_cmd_bytes(), QByteArray());
        // Reading is unaffected.
        QCOMPARE(record.get_cmd_bytes(), frame("13;CCMD;45;"));
    }
}

// breaks tells whether the unit must stop the frame. The rows close in on the limits from both
// sides: 0x1F against 0x20, and 0x7F against 0x7E (the tilde) and 0x80.
void tst_Codec::ccmdValueUnitAtAnyPlace_data()
{
    QTest::addColumn<ushort>("unit");
    QTest::addColumn<bool>("breaks");

    QTest::newRow("item separator") << ushort(';') << true;
    QTest::newRow("field separator") << ushort(',') << true;
    QTest::newRow("NUL") << ushort(0x00) << true;
    QTest::newRow("STX") << ushort(0x02) << true;
    QTest::newRow("unit separator") << ushort(0x1F) << true;
    QTest::newRow("DEL") << ushort(0x7F) << true;
    // Neighbours of those, and units whose low or high byte alone is one of them.
    QTest::newRow("space") << ushort(0x20) << false;
    QTest::newRow("plus") << ushort('+') << false;
    QTest::newRow("minus") << ushort('-') << false;
    QTest::newRow("colon") << ushort(':') << false;
    QTest::newRow("less-than") << ushort('<') << false;
    QTest::newRow("tilde") << ushort('~') << false;
    QTest::newRow("0x80") << ushort(0x80) << false;
    // 0x013B and 0xFF2C have the codes of ; and , as their low byte, and 0x3B00 has that of ; as
    // its high byte. A scan that compared single bytes, or let a carry run from one 16-bit unit
    // into the next, would refuse a permitted value here.
    QTest::newRow("0x013B") << ushort(0x013B) << false;
    QTest::newRow("0x3B00") << ushort(0x3B00) << false;
    QTest::newRow("0xFF2C") << ushort(0xFF2C) << false;
    QTest::newRow("0x0100") << ushort(0x0100) << false;
    QTest::newRow("0x7F7F") << ushort(0x7F7F) << false;
    QTest::newRow("0x8000") << ushort(0x8000) << false;
    QTest::newRow("lone surrogate") << ushort(0xDC3B) << false;
    QTest::newRow("0xFFFF") << ushort(0xFFFF) << false;
}

// The value is scanned several units at a time: the unit is found, or not, wherever it stands
// in values of every length around a multiple of four, and among neighbours of either kind.
void tst_Codec::ccmdValueUnitAtAnyPlace()
{
    QFETCH(ushort, unit);
    QFETCH(bool, breaks);

    // The fillers lie at the edges of what is permitted: 0x20 is just above the control
    // characters, 0x7E just below DEL, and 0xFFFF has all its bits set.
    for (const QChar filler : {QChar(u'A'), QChar(0x20), QChar(0x7E), QChar(0xFFFF)}) {
        // Sizes 1 to 11 cover none, one or two full groups of four with a rest of 0 to 3 units.
        // Going through the positions makes 66 values for each filler.
        for (int size = 1; size <= 11; ++size) {
            for (int at = 0; at < size; ++at) {
                QString value(size, filler);
                value[at] = QChar(unit);
                ZelDeviceProperty record;
                record.init(value, QString(), QString(), 45, 44, 1, Type::CCMD, {});
                // The warning has to be announced before the call, once per refused value. For a
                // permitted unit nothing is announced.
                if (breaks)
                    QTest::ignoreMessage(QtWarningMsg,
                                         QRegularExpression(QStringLiteral("CCMD 44: the value holds")));
                const QByteArray frame = record.set_cmd_bytes();
                // An empty frame means the value was refused, so isEmpty() and breaks have to
                // agree. The message adds the position, size and filler, which the row name does
                // not tell.
                if (frame.isEmpty() != breaks)
                    QFAIL(qPrintable(QStringLiteral("unit at %1 of %2 among U+%3: %4")
                                         .arg(at)
                                         .arg(size)
                                         .arg(filler.unicode(), 4, 16, QLatin1Char('0'))
                                         .arg(breaks ? "sent" : "not sent")));
            }
        }
    }
}

// The numbers in each chunk depend on the length of the job so far, so the text changes along the
// job and a lost, repeated or misplaced part would show in the comparison.
void tst_Codec::largePltJob()
{
    // A job of several MiB arrives byte for byte after "PLT;".
    QString job;
    job.reserve(3 * 1024 * 1024);
    while (job.size() < 3 * 1024 * 1024)
        job += QStringLiteral("PD%1,%2;").arg(job.size() % 9973).arg(job.size() % 7919);
    ZelDeviceProperty record;
    record.init(job, QString(), QString(), 0, 1, 1, ZelDeviceInterface::PLT, {});
    const QByteArray bytes = record.set_cmd_bytes();
    // The head must state the size of the finished frame, so the expected number is taken from the
    // bytes that were built.
    const QByteArray head = '\x02' + QByteArray::number(bytes.size()) + ";PLT;";
    QVERIFY(bytes.startsWith(head));
    // Head, job and one byte for ETX: nothing is put between the job and the end mark. The job is
    // plain ASCII, so one character is one byte.
    QCOMPARE(bytes.size(), head.size() + job.size() + 1);
    QVERIFY(bytes.mid(head.size(), job.size()) == job.toLatin1());
    QVERIFY(bytes.endsWith('\x03'));
}

// The type of the value already held decides how the text is read. A number that does not parse
// becomes 0 of the same type, a string is taken over, and the other types listed here (bool, list,
// JSON, date, bytes, invalid) keep their value.
void tst_Codec::decodeText_data()
{
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("uint") << QVariant(1u) << "300" << QVariant(300u);
    QTest::newRow("uint not a number") << QVariant(1u) << "abc" << QVariant(0u);
    QTest::newRow("uint negative") << QVariant(1u) << "-5" << QVariant(0u);
    QTest::newRow("int") << QVariant(2) << "5" << QVariant(5);
    QTest::newRow("int negative") << QVariant(2) << "-200" << QVariant(-200);
    QTest::newRow("int abc") << QVariant(2) << "abc" << QVariant(0);
    QTest::newRow("double") << QVariant(1.0) << "4.5" << QVariant(4.5);
    QTest::newRow("double abc") << QVariant(1.0) << "abc" << QVariant(0.0);
    QTest::newRow("string") << QVariant("old") << "abc" << QVariant("abc");
    QTest::newRow("bool unchanged") << QVariant(true) << "abc" << QVariant(true);
    QTest::newRow("list unchanged")
        << QVariant(QStringList{"A", "B"}) << "1" << QVariant(QStringList{"A", "B"});
    QTest::newRow("json unchanged")
        << QVariant(QJsonObject{{"a", 1}}) << "1" << QVariant(QJsonObject{{"a", 1}});
    QTest::newRow("date unchanged") << QVariant(QDateTime(QDate(2025, 6, 27), QTime(1, 2))) << "1"
                                    << QVariant(QDateTime(QDate(2025, 6, 27), QTime(1, 2)));
    QTest::newRow("bytes unchanged")
        << QVariant(QByteArray("b")) << "1" << QVariant(QByteArray("b"));
    QTest::newRow("invalid unchanged") << QVariant() << "1" << QVariant();
}

// A record kept unsigned whose editor goes below zero (the knife angles) holds a negative
// answer; one whose editor does not keeps the unsigned reading.
void tst_Codec::decodeNegativeIntoUnsigned_data()
{
    QTest::addColumn<QJsonObject>("editor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");
    // The sign of min is what counts. Below 0 it lets a negative answer in, and the value then
    // changes from unsigned to int; 360 under the same editor stays unsigned.
    const QJsonObject angle{{"widget", "QSpinBox"}, {"min", -360}, {"max", 360}};
    const QJsonObject speed{{"widget", "QSpinBox"}, {"min", 10}, {"max", 700}};
    QTest::newRow("angle -10") << angle << "-10" << QVariant(-10);
    QTest::newRow("angle -360") << angle << "-360" << QVariant(-360);
    QTest::newRow("angle 360 stays unsigned") << angle << "360" << QVariant(360u);
    // A leading minus alone is not enough: text that is no number still gives an unsigned 0.
    QTest::newRow("angle not a number") << angle << "-x" << QVariant(0u);
    QTest::newRow("speed -5") << speed << "-5" << QVariant(0u);
    QTest::newRow("no editor -5") << QJsonObject() << "-5" << QVariant(0u);
}

void tst_Codec::decodeNegativeIntoUnsigned()
{
    QFETCH(QJsonObject, editor);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    ZelDeviceProperty record;
    record.init(0u, QString(), QString(), 131, 131, 1, ZelDeviceInterface::CMD, {});
    if (!editor.isEmpty())
        record.setProperty("WIDGET", editor);
    // This goes through the overload for a list of values, while decodeText() uses the one for a
    // single text.
    record.set_decode(QStringList{text});
    QCOMPARE(record.value().userType(), expected.userType());
    QCOMPARE(record.value(), expected);
}

void tst_Codec::decodeText()
{
    QFETCH(QVariant, initial);
    QFETCH(QString, text);
    QFETCH(QVariant, expected);

    ZelDeviceProperty record;
    record.init(initial, QString(), QString(), 1, 1, 1, ZelDeviceInterface::CMD, {});
    record.set_decode(text);
    // QVariant compares numbers by value, so 0u and 0 would pass as equal. The types are compared
    // first to catch a value that changed its type.
    QCOMPARE(record.value().userType(), expected.userType());
    QCOMPARE(record.value(), expected);
}

// One value is decoded as text and the record keeps its type. From two values on, a CMD record
// joins the first two as 16-bit halves, low half first, into an int: 65336 + 65535 * 65536 is
// 0xFFFFFF38, that is -200.
void tst_Codec::decodeValues_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QStringList>("param");
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QVariant>("expected");

    QTest::newRow("CMD one value")
        << Type::CMD << QStringList() << QVariant(1u) << QStringList{"300"} << QVariant(300u);
    QTest::newRow("CMD halves to int -200") << Type::CMD << QStringList() << QVariant(1u)
                                            << QStringList{"65336", "65535", "0"} << QVariant(-200);
    // A half that does not fit 16 bits or is no number counts as 0, and the other half is still
    // used: "65536", "1" give 0 + 1 * 65536, and "x", "2" give 2 * 65536 = 131072.
    QTest::newRow("CMD 16-bit overflow counts as 0")
        << Type::CMD << QStringList() << QVariant(1u) << QStringList{"65536", "1"}
        << QVariant(65536);
    QTest::newRow("CMD not a number counts as 0")
        << Type::CMD << QStringList() << QVariant(1u) << QStringList{"x", "2"} << QVariant(131072);
    QTest::newRow("CMD third value ignored")
        << Type::CMD << QStringList() << QVariant(1u) << QStringList{"5", "0", "9"} << QVariant(5);
    QTest::newRow("CCMD scalar one value")
        << Type::CCMD << QStringList() << QVariant(2) << QStringList{"5"} << QVariant(5);
    QTest::newRow("CCMD scalar first of two")
        << Type::CCMD << QStringList() << QVariant(2) << QStringList{"5", "6"} << QVariant(5);
    // The parameters come back in front of the value and are compared before they are skipped.
    // With 1 and x repeated, 7 is decoded; with y in place of x, or with no value after them, the
    // old 2 stays.
    QTest::newRow("CCMD parameter echoed") << Type::CCMD << QStringList{"1", "x"} << QVariant(2)
                                           << QStringList{"1", "x", "7"} << QVariant(7);
    QTest::newRow("CCMD parameter differs") << Type::CCMD << QStringList{"1", "x"} << QVariant(2)
                                            << QStringList{"1", "y", "7"} << QVariant(2);
    QTest::newRow("CCMD value missing after parameters")
        << Type::CCMD << QStringList{"1", "x"} << QVariant(2) << QStringList{"1", "x"}
        << QVariant(2);
    // A number takes the first of two values, as the row with 5 and 6 shows; a text does not and
    // stays as it was.
    QTest::newRow("CCMD text with two values unchanged")
        << Type::CCMD << QStringList() << QVariant("abc") << QStringList{"1", "2"}
        << QVariant("abc");
    QTest::newRow("CCMD text naming the editor unchanged")
        << Type::CCMD << QStringList() << QVariant("UI_CTRL") << QStringList{"1", "2"}
        << QVariant("UI_CTRL");
    QTest::newRow("NUM with two values unchanged")
        << Type::NUM << QStringList() << QVariant(3) << QStringList{"1", "2"} << QVariant(3);
    QTest::newRow("empty list unchanged")
        << Type::CMD << QStringList() << QVariant(3u) << QStringList() << QVariant(3u);
}

void tst_Codec::decodeValues()
{
    QFETCH(Type, type);
    QFETCH(QStringList, param);
    QFETCH(QVariant, initial);
    QFETCH(QStringList, values);
    QFETCH(QVariant, expected);

    ZelDeviceProperty record;
    // Code 11 and length 3 serve each row, so the number of values received, not the length of the
    // record, decides between a single value and two halves.
    record.init(initial, QString(), QString(), 11, 11, 3, type, param);
    // A text-valued record with an editor: the editor must never be taken for a member.
    QObject editor;
    record.setProperty("UI_CTRL", QVariant::fromValue(static_cast<void *>(&editor)));
    record.set_decode(values);
    QCOMPARE(record.value().userType(), expected.userType());
    QCOMPARE(record.value(), expected);
}

// Values belong to keys by position, and the missing Y still uses up its place. Values beyond the
// last key are dropped, here the "9".
void tst_Codec::decodeGroup()
{
    Group group(16, 15, {"X", "Y", "Z"}, {{"X", 1.0}, {"Z", 1.0}});
    group.record.set_decode(QStringList{"3", "4.5"});
    QCOMPARE(group.member(0)->value(), QVariant(3.0));
    QCOMPARE(group.member(1)->value(), QVariant(1.0)); // Z has no value at position 2
    group.record.set_decode(QStringList{"6", "7", "8", "9"});
    QCOMPARE(group.member(0)->value(), QVariant(6.0));
    QCOMPARE(group.member(1)->value(), QVariant(8.0)); // Y is missing, "7" is skipped
    // Decoding fills the members; the value of the group stays the list of keys, which is needed
    // to place the next reply.
    QCOMPARE(group.record.value(), QVariant(QStringList{"X", "Y", "Z"}));
}

// set_decode() changes values without emitting valueChanged, be it through the group or on a
// member directly. Code that has to learn of a decoded value cannot rely on this signal.
void tst_Codec::decodeNeverSignals()
{
    Group group(16, 15, {"X", "Y"}, {{"X", 1.0}, {"Y", 2.0}});
    QSignalSpy groupChanged(&group.record, &ZelDeviceProperty::valueChanged);
    QSignalSpy memberChanged(group.member(0), &ZelDeviceProperty::valueChanged);
    // A spy that failed to connect would count 0 as well, and the checks below would prove
    // nothing.
    QVERIFY(groupChanged.isValid());
    QVERIFY(memberChanged.isValid());
    group.record.set_decode(QStringList{"3", "4"});
    group.member(0)->set_decode(QStringLiteral("5"));
    QCOMPARE(groupChanged.count(), 0);
    QCOMPARE(memberChanged.count(), 0);
    // The previous value stayed 1.0: setting it again is silent.
    group.member(0)->setValue(1.0);
    QCOMPARE(memberChanged.count(), 0);
}

// restored is an int even for unsigned input, because two halves decode to an int. The smallest
// int is 0x80000000, so its halves are 0 and 32768.
void tst_Codec::lengthThreeRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("restored");

    QTest::newRow("70000") << QVariant(70000u) << 70000;
    QTest::newRow("-200") << QVariant(-200) << -200;
    QTest::newRow("65535") << QVariant(65535u) << 65535;
    QTest::newRow("65536") << QVariant(65536u) << 65536;
    QTest::newRow("int min") << QVariant(std::numeric_limits<int>::min())
                             << std::numeric_limits<int>::min();
}

void tst_Codec::lengthThreeRoundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(int, restored);

    ZelDeviceProperty record;
    record.init(value, QString(), QString(), 11, 11, 3, ZelDeviceInterface::CMD, {});
    // Take the entries back out of "SET11:a;12:b;13:c;" as a reply would carry them.
    const QByteArray bytes = record.set_cmd_bytes();
    // Skips the length, the tag and SET. For 70000 this leaves "11:4464;12:1;13:0;" and the ETX.
    const QByteArray payload = bytes.mid(bytes.indexOf("SET") + 3);
    QStringList values;
    // The ETX behind the last semicolon becomes an item of its own. It has no colon and drops out
    // here; otherwise it would count as a fourth value.
    for (const QByteArray &item : payload.split(';')) {
        if (item.contains(':'))
            values << QString::fromLatin1(item.mid(item.indexOf(':') + 1));
    }
    QCOMPARE(values.size(), 3);
    record.set_decode(values);
    QCOMPARE(record.value(), QVariant(restored));
}

// The moc output has to be included in this file because the Q_OBJECT class is defined here and
// not in a header.
QTEST_MAIN(tst_Codec)
#include "tst_codec.moc"
