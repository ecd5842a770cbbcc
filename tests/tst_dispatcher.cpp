// SPDX-License-Identifier: LGPL-3.0-or-later
#include "linkfixture.h"
#include "registry_p.h"
#include "testsupport.h"
#include <ZelDevice/zelreplyline.h>

#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <climits>
#ifdef __GLIBC__
#include <malloc.h>
#endif

using Type = ZelDeviceInterface::ZelDeviceCMDType;

namespace {

// Wraps a body as the device would send it and decodes the bytes as UTF-8, the form in which
// decode_cmd() takes a line.
QString line(const QByteArray &body)
{
    return QString::fromUtf8(ZelTest::frame(body));
}

// Records for reply shapes the catalogue does not have, on codes it does not use.
void addShapeRecords(ZelDeviceInterface *device)
{
    using ZelTest::addRecord;
    // The group's members have no command and no codes of their own, so a reply reaches them
    // through the group.
    ZelDeviceProperty *x = addRecord(device, "G_X", -1.5, 0, 0, 0, ZelDeviceInterface::UnCMD);
    ZelDeviceProperty *y = addRecord(device, "G_Y", 2.25, 0, 0, 0, ZelDeviceInterface::UnCMD);
    ZelDeviceProperty *group = addRecord(device, "GROUP", QStringList{"G_X", "G_Y"}, 9100, 9101,
                                         1, ZelDeviceInterface::CCMD);
    // The members are also registered on the group under the same keys. Their order decides which
    // field each one takes: in "9100,0,3,4.5" the 3 goes to G_X and 4.5 to G_Y.
    ZelRegistry::registerProperty(group, "G_X", x);
    ZelRegistry::registerProperty(group, "G_Y", y);
    // A reply to this record must repeat the parameter 7 before its value.
    addRecord(device, "LISTED", 1, 9200, 9200, 1, ZelDeviceInterface::CCMD, {"7"});
    // FIRST and SECOND share both code and kind, so only the order of registration can tell them
    // apart; the next pair shares a code and differs in kind.
    addRecord(device, "FIRST", 0, 9300, 9300, 1, ZelDeviceInterface::CMD);
    addRecord(device, "SECOND", 0, 9300, 9300, 1, ZelDeviceInterface::CMD);
    addRecord(device, "CCMD_9400", 0, 9400, 9400, 1, ZelDeviceInterface::CCMD);
    addRecord(device, "CMD_9400", 0, 9400, 9400, 1, ZelDeviceInterface::CMD);
    // Different get and set codes show which of the two a reply answered.
    addRecord(device, "SPLIT", 1, 9001, 9002, 1, ZelDeviceInterface::CCMD);
    addRecord(device, "BY_SET", 0, 9500, 9501, 1, ZelDeviceInterface::CMD);
    addRecord(device, "TEXT", QString(), 9700, 9700, 1, ZelDeviceInterface::CMD);
    addRecord(device, "CCMD_TEXT", QString(), 9800, 9800, 1, ZelDeviceInterface::CCMD);
    // Code 0 is "no command": a record that cannot be read or written has it.
    addRecord(device, "CMD_WRITE_ONLY", 7, 0, 9900, 1, ZelDeviceInterface::CMD);
    addRecord(device, "CCMD_READ_ONLY", 7, 9910, 0, 1, ZelDeviceInterface::CCMD);
}

// An unknown key gives an invalid QVariant, so a missing record shows up as a failed comparison
// and not as a null access.
QVariant valueOf(ZelDeviceInterface *device, const QByteArray &key)
{
    ZelDeviceProperty *record = device->property_ptr(key.constData());
    return record ? record->value() : QVariant();
}

} // namespace

// Feeds framed reply lines to decode_cmd() and reads the outcome from record values, retStatus and
// message signals. The replyLineCuts test works on ZelReplyLine directly, since the cutting comes
// before any lookup. Most tests use the model device in m_device with the extra shape records
// added; one builds a LinkDevice to show where the common class behaves differently.
class tst_Dispatcher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void replyLineCuts_data();
    void replyLineCuts();
    void values_data();
    void values();
    void codeZeroNamesNoRecord_data();
    void codeZeroNamesNoRecord();
    void commonSkipsTwoFieldStep();
    void writeStatus_data();
    void writeStatus();
    void qrCodes_data();
    void qrCodes();
    void taskReport();
    void taskPercent_data();
    void taskPercent();
    void shortTaskReport();
    void longTaskReport();
    void taskRecordStaysCompact();
    void indexFollowsRegistry();

private:
    // Owned by the test. Qt Test runs init() and cleanup() around each data row, so values and the
    // last task report never carry over from one row to the next.
    ZelCommonInterface *m_device = nullptr;
};

void tst_Dispatcher::initTestCase()
{
    // QSignalSpy can store the enum argument of message() only when its type is registered, so
    // this runs before the first spy is made.
    qRegisterMetaType<ZelDeviceInterface::ZelDeviceMessage>();
}

void tst_Dispatcher::init()
{
    m_device = ZelTest::newModelDevice();
    // A failed check here returns from init(), so no records are added to a null device.
    QVERIFY(m_device);
    addShapeRecords(m_device);
}

void tst_Dispatcher::cleanup()
{
    delete m_device;
    // Cleared so that no dangling pointer remains between rows.
    m_device = nullptr;
}

// The cuts both dispatchers read: pieces on ";" and the fields of piece 2 on ",", empty ones
// kept, as the line's own text.
void tst_Dispatcher::replyLineCuts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QStringList>("fields");

    // The frame adds a piece in front, which makes the kind piece 1 and the data piece 2. The
    // literal is split after \x02 because a hex escape takes in all the hex digits that follow it.
    QTest::newRow("CMD reply") << line("CMD;GET138:300;")
                               << QStringList{"\x02"
                                              "20",
                                              "CMD", "GET138:300", "\x03"}
                               << QStringList{"GET138:300"};
    QTest::newRow("CCMD reply") << line("CCMD;16,0,3,4.5;")
                                << QStringList{"\x02"
                                               "21",
                                               "CCMD", "16,0,3,4.5", "\x03"}
                                << QStringList{"16", "0", "3", "4.5"};
    // Three semicolons make four pieces, and the two commas in piece 2 make three empty fields.
    QTest::newRow("empty pieces and fields")
        << QStringLiteral(";;,,;") << QStringList{"", "", ",,", ""} << QStringList{"", "", ""};
    // An empty piece 2 still has one field, the empty one, whereas a line without a piece 2 has
    // none.
    QTest::newRow("three pieces, the last empty")
        << QStringLiteral("a;b;") << QStringList{"a", "b", ""} << QStringList{""};
    QTest::newRow("two pieces: no reply")
        << QStringLiteral("a;b") << QStringList{"a", "b"} << QStringList();
    QTest::newRow("empty line") << QString() << QStringList{""} << QStringList();
    // The emoji takes two UTF-16 units, so a cut that counted characters differently from QString
    // would land in the wrong place here.
    QTest::newRow("text outside ASCII")
        << QStringLiteral("é;中;😀,ü;") << QStringList{"é", "中", "😀,ü", ""}
        << QStringList{"😀", "ü"};
    // Covers signs, blanks, leading zeros, foreign digits and a hex form. 2147483648 is one past
    // the largest int, so toInt() gives 0 for it.
    QTest::newRow("numbers of every shape")
        << QStringLiteral("x;CCMD;16, 5,5 ,+5,-5,0012,123456789,2147483648,١٢,0x10,;")
        << QStringList{"x", "CCMD", "16, 5,5 ,+5,-5,0012,123456789,2147483648,١٢,0x10,", ""}
        << QStringList{"16",        " 5",         "5 ", "+5",   "-5", "0012",
                       "123456789", "2147483648", "١٢", "0x10", ""};
}

void tst_Dispatcher::replyLineCuts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    QFETCH(QStringList, fields);

    const ZelReplyLine reply(text);
    QCOMPARE(reply.line(), text);
    // Three pieces are enough for a reply even if the last one is empty, as in "a;b;".
    QCOMPARE(reply.isReply(), pieces.size() >= 3);
    QStringList gotPieces;
    for (int i = 0; i < reply.pieceCount(); ++i)
        gotPieces << reply.piece(i).toString();
    QCOMPARE(gotPieces, pieces);
    QStringList gotFields;
    for (int i = 0; i < reply.fieldCount(); ++i) {
        gotFields << reply.field(i).toString();
        // A field's number is what QString::toInt() reads, however it is found.
        QCOMPARE(reply.fieldNumber(i), fields.value(i).toInt());
    }
    QCOMPARE(gotFields, fields);
}

void tst_Dispatcher::values_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("keys");
    QTest::addColumn<QVariantList>("expected");

    QTest::newRow("CMD one code") << QByteArray("CMD;GET138:300;") << QByteArrayList{"FEED_SPEED"}
                                  << QVariantList{300u};
    // A 32-bit value arrives as two 16-bit halves, the low one first: 65336 + 65535 * 65536 is
    // 0xFFFFFF38, which is -200 as a signed int.
    QTest::newRow("CMD three codes") << QByteArray("CMD;SET11:65336;12:65535;13:0;")
                                     << QByteArrayList{"CAMERA_OFFSET_X"}
                                     << QVariantList{-200};
    QTest::newRow("CMD found by set code") << QByteArray("CMD;SET9501:8;")
                                           << QByteArrayList{"BY_SET"} << QVariantList{8};
    QTest::newRow("CMD code 27 dropped") << QByteArray("CMD;GET27:2;")
                                         << QByteArrayList{"WORK_MODE"} << QVariantList{0u};
    QTest::newRow("CMD code 125 dropped")
        << QByteArray("CMD;SET125:7;") << QByteArrayList{"TASK_STOP", "TASK_PAUSE", "TASK_RESUME"}
        << QVariantList{2, 0, 1};
    // The frame's end mark follows the last semicolon, so piece 2 exists here but holds only that
    // mark and no code.
    QTest::newRow("CMD without items") << QByteArray("CMD;") << QByteArrayList{"FEED_SPEED"}
                                       << QVariantList{0u};
    QTest::newRow("first registered wins") << QByteArray("CMD;GET9300:4;")
                                           << QByteArrayList{"FIRST", "SECOND"}
                                           << QVariantList{4, 0};
    // The CCMD record was registered first, yet a CMD reply passes over it and reaches the CMD
    // record with the same code.
    QTest::newRow("kind must match") << QByteArray("CMD;GET9400:4;")
                                     << QByteArrayList{"CCMD_9400", "CMD_9400"}
                                     << QVariantList{0, 4};
    // With just two fields there is no status, and the model stores the second field as the value.
    QTest::newRow("CCMD two fields") << QByteArray("CCMD;1010,5;") << QByteArrayList{"HEARTBEAT"}
                                     << QVariantList{5};
    QTest::newRow("CCMD group status 0") << QByteArray("CCMD;9100,0,3,4.5;")
                                         << QByteArrayList{"G_X", "G_Y"} << QVariantList{3.0, 4.5};
    // A status other than 0 means the values that follow are not stored, so both members keep what
    // they started with.
    QTest::newRow("CCMD group status 1") << QByteArray("CCMD;9100,1,3,4.5;")
                                         << QByteArrayList{"G_X", "G_Y"}
                                         << QVariantList{-1.5, 2.25};
    // "ok" is no number and reads as 0, the status that lets the values through.
    QTest::newRow("CCMD status not a number reads 0")
        << QByteArray("CCMD;9100,ok,3,4.5;") << QByteArrayList{"G_X", "G_Y"}
        << QVariantList{3.0, 4.5};
    QTest::newRow("CCMD status without values") << QByteArray("CCMD;9100,0;")
                                                << QByteArrayList{"G_X", "G_Y"}
                                                << QVariantList{-1.5, 2.25};
    QTest::newRow("CCMD found by kind") << QByteArray("CCMD;9400,0,6;")
                                        << QByteArrayList{"CCMD_9400", "CMD_9400"}
                                        << QVariantList{6, 0};
    // The fields are code, status, the repeated parameter and the value, so 9 is stored.
    QTest::newRow("param list taken") << QByteArray("CCMD;9200,0,7,9;")
                                      << QByteArrayList{"LISTED"} << QVariantList{9};
    // For a record with parameters, a last value of 0 is not stored and the 1 stays.
    QTest::newRow("param list last value 0") << QByteArray("CCMD;9200,0,7,0;")
                                             << QByteArrayList{"LISTED"} << QVariantList{1};
    // The number of fields must match exactly: one short or one too many leaves the record as it
    // was.
    QTest::newRow("param list too few") << QByteArray("CCMD;9200,0,7;")
                                        << QByteArrayList{"LISTED"} << QVariantList{1};
    QTest::newRow("param list too many") << QByteArray("CCMD;9200,0,7,9,9;")
                                         << QByteArrayList{"LISTED"} << QVariantList{1};
    QTest::newRow("QR file stored") << QByteArray("CCMD;55,abc;")
                                    << QByteArrayList{"QRCODE_FILE"} << QVariantList{"abc"};
    QTest::newRow("PLT frame ignored") << QByteArray("PLT;GET138:300;")
                                       << QByteArrayList{"FEED_SPEED"} << QVariantList{0u};
    // Without a semicolon after the kind, the end mark joins piece 1, so the line has two pieces
    // and is no reply.
    QTest::newRow("fewer than three pieces") << QByteArray("CCMD") << QByteArrayList{"HEARTBEAT"}
                                             << QVariantList{2};
    QTest::newRow("unknown code") << QByteArray("CMD;GET9999:1;") << QByteArrayList{"FEED_SPEED"}
                                  << QVariantList{0u};
    // The lookup uses the code of the first item. 9999 is unknown, so the known code 138 behind it
    // is never tried.
    QTest::newRow("CMD code of the first item only")
        << QByteArray("CMD;GET9999:1;GET138:5;") << QByteArrayList{"FEED_SPEED"}
        << QVariantList{0u};
    // The code is still read from GET9700, but with no colon to cut at, the whole item becomes the
    // value.
    QTest::newRow("CMD item without a colon is its own value")
        << QByteArray("CMD;GET9700;") << QByteArrayList{"TEXT"} << QVariantList{"GET9700"};
    // The two UTF-8 bytes are decoded to é, which is the single byte E9 in Latin-1. Read as UTF-8
    // again, that byte is invalid and becomes U+FFFD.
    QTest::newRow("CMD value read back from Latin-1 as UTF-8")
        << QByteArray("CMD;GET9700:\xc3\xa9;") << QByteArrayList{"TEXT"}
        << QVariantList{QStringLiteral("\uFFFD")};
    // Empty fields count as present, so they overwrite both members with 0 instead of leaving them
    // alone.
    QTest::newRow("CCMD empty values")
        << QByteArray("CCMD;9100,0,,;") << QByteArrayList{"G_X", "G_Y"} << QVariantList{0.0, 0.0};

    // Replies longer than any record takes: only the values a record reads count, and the
    // number of them only where the record's rule asks for it.
    const QByteArray manyItems = QByteArray(4000, ';');
    const QByteArray manyFields = QByteArray(4000, ',');
    // The first item is the low half and the second the high half: 1 + 2 * 65536 is 131073. The
    // second item needs no code of its own.
    QTest::newRow("CMD two items make a 32-bit number")
        << QByteArray("CMD;GET138:1;2;") << QByteArrayList{"FEED_SPEED"} << QVariantList{131073};
    QTest::newRow("CMD value, then thousands of empty items")
        << "CMD;GET138:300;" + manyItems << QByteArrayList{"FEED_SPEED"} << QVariantList{300};
    // 300 | (8 << 16) is 524588: the items past the first supply an 8 as the high half, and their
    // number does not matter.
    QTest::newRow("CMD thousands of items, the last a value")
        << "CMD;GET138:300;" + QByteArray("7:8;").repeated(2000) << QByteArrayList{"FEED_SPEED"}
        << QVariantList{300 | (8 << 16)};
    // With more than one item the value is built as a number even for a text record, and "ab"
    // counts as 0 in it.
    QTest::newRow("CMD text record, thousands of items")
        << "CMD;GET9700:ab;" + manyItems << QByteArrayList{"TEXT"} << QVariantList{0};
    QTest::newRow("CCMD group, then thousands of empty fields") << "CCMD;9100,0,3,4.5" + manyFields
            + ";" << QByteArrayList{"G_X", "G_Y"} << QVariantList{3.0, 4.5};
    // One value for a group of two is not enough, and not even G_X takes the 3.
    QTest::newRow("CCMD group, one member's value only")
        << QByteArray("CCMD;9100,0,3;") << QByteArrayList{"G_X", "G_Y"} << QVariantList{-1.5, 2.25};
    const QByteArrayList information{"DEVICE_MODEL", "DEVICE_ID", "PCB_ID",
                                     "PCB_VERSION",  "FIRMWARE",  "DEVICE_CONFIG_NO"};
    QTest::newRow("CCMD group of six, then thousands of fields") << "CCMD;2,0,m,i,p,v,f,c"
            + manyFields + ";" << information << QVariantList{"m", "i", "p", "v", "f", "c"};
    // Unlike the group of two, this group takes the five values it gets and leaves the last member
    // empty.
    QTest::newRow("CCMD group of six, five values")
        << QByteArray("CCMD;2,0,m,i,p,v,f;") << information
        << QVariantList{"m", "i", "p", "v", "f", ""};
    // Surplus fields do not matter to this number record, but the text record in the next row does
    // not take its value when they are there.
    QTest::newRow("CCMD value, then thousands of fields")
        << "CCMD;9400,0,6" + manyFields + ";" << QByteArrayList{"CCMD_9400"} << QVariantList{6};
    QTest::newRow("CCMD text value, then thousands of fields") << "CCMD;9800,0,ab" + manyFields
            + ";" << QByteArrayList{"CCMD_TEXT"} << QVariantList{QString()};
    // The count rule of parameter records holds at any length: thousands of extra fields refuse
    // the value, just as one does.
    QTest::newRow("param list, thousands of fields")
        << "CCMD;9200,0,7,9" + QByteArray(",9").repeated(2000) + ";" << QByteArrayList{"LISTED"}
        << QVariantList{1};
    QTest::newRow("param list, thousands of fields, the last 0")
        << "CCMD;9200,0,7,9" + manyFields + "0;" << QByteArrayList{"LISTED"} << QVariantList{1};
    QTest::newRow("CMD item outside ASCII, thousands of items")
        << "CMD;GET9700:\xc3\xa9;" + manyItems << QByteArrayList{"TEXT"} << QVariantList{0};
}

void tst_Dispatcher::values()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, keys);
    QFETCH(QVariantList, expected);
    // QSignalSpy cannot be copied, so the lists hold shared pointers. The spies must exist before
    // the line is decoded, or they would miss its signals.
    QList<QSharedPointer<QSignalSpy>> changed;
    QList<QSharedPointer<QSignalSpy>> statuses;
    for (const QByteArray &key : keys) {
        ZelDeviceProperty *record = m_device->property_ptr(key.constData());
        changed << QSharedPointer<QSignalSpy>::create(record, &ZelDeviceProperty::valueChanged);
        statuses << QSharedPointer<QSignalSpy>::create(record, &ZelDeviceProperty::retStatus);
    }
    QSignalSpy messages(m_device, &ZelDeviceInterface::message);

    m_device->decode_cmd(line(body));

    for (int i = 0; i < keys.size(); ++i) {
        // The keys, expected values and spies are parallel lists, so one index stands for the same
        // record in all of them.
        QCOMPARE(valueOf(m_device, keys.at(i)), expected.at(i));
        // A reply stores its value without emitting valueChanged, and none of these replies may be
        // taken for the answer to a write.
        QCOMPARE(changed.at(i)->count(), 0);
        QCOMPARE(statuses.at(i)->count(), 0);
    }
    // Only QR codes speak to the host, and never about the link.
    for (const QList<QVariant> &args : messages)
        QCOMPARE(args.at(0).value<ZelDeviceInterface::ZelDeviceMessage>(),
                 ZelDeviceInterface::Qrcode);
}

void tst_Dispatcher::codeZeroNamesNoRecord_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("CMD code 0") << QByteArray("CMD;GET0:5;");
    // An empty code, like one made of letters, reads as the number 0 and would match the records
    // without a get or set code if 0 were looked up.
    QTest::newRow("CMD without a code") << QByteArray("CMD;GET:5;");
    QTest::newRow("CMD code no number") << QByteArray("CMD;GETx:5;");
    QTest::newRow("CMD empty items") << "CMD;" + QByteArray(4000, ';');
    QTest::newRow("CCMD code 0") << QByteArray("CCMD;0,0,5;");
    QTest::newRow("CCMD code no number") << QByteArray("CCMD;x,0,5;");
    // Two-field replies take their own step in the model, so code 0 has to be turned away there as
    // well.
    QTest::newRow("CCMD two fields, code 0") << QByteArray("CCMD;0,5;");
    QTest::newRow("CCMD two fields, code no number") << QByteArray("CCMD;x,5;");
    QTest::newRow("CCMD empty fields") << "CCMD;" + QByteArray(4000, ',') + ";";
}

// Code 0 stands for "no command": records that cannot be read or written have it, and a
// reply with code 0, or with a code that is no number, is no answer to any of them.
void tst_Dispatcher::codeZeroNamesNoRecord()
{
    QFETCH(QByteArray, body);
    QList<ZelDeviceProperty *> records;
    QVariantList before;
    QList<QSharedPointer<QSignalSpy>> statuses;
    // The registry's records are found through the device's dynamic properties. Names that lead to
    // no record are passed over, and LAST_TIME is not compared.
    const QList<QByteArray> names = m_device->dynamicPropertyNames();
    for (const QByteArray &name : names) {
        ZelDeviceProperty *record = ZelRegistry::lookupProperty(m_device, name.constData());
        if (!record || name == "LAST_TIME")
            continue;
        records << record;
        before << record->value();
        statuses << QSharedPointer<QSignalSpy>::create(record, &ZelDeviceProperty::retStatus);
    }
    // Makes sure that a record with get code 0 is there to be hit; without one the test would pass
    // without proving anything.
    QVERIFY(m_device->property_ptr("CMD_WRITE_ONLY"));

    m_device->decode_cmd(line(body));

    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(records.at(i)->value(), before.at(i));
        // A record with set code 0 could take the second field of "CCMD;0,5;" as the status of a
        // write, which the values alone would not show.
        QCOMPARE(statuses.at(i)->count(), 0);
    }
}

void tst_Dispatcher::commonSkipsTwoFieldStep()
{
    // Only the model reads two-field CCMD replies; for the common class "5" is a status.
    ZelTest::LinkDevice device;
    ZelTest::addLinkRecords(&device);
    device.decode_cmd(line("CCMD;1010,5;"));
    QCOMPARE(valueOf(&device, "HEARTBEAT"), QVariant(2));
    // With the status 0 in its own field, the common class stores the value just as the model
    // does.
    device.decode_cmd(line("CCMD;1010,0,5;"));
    QCOMPARE(valueOf(&device, "HEARTBEAT"), QVariant(5));
}

void tst_Dispatcher::writeStatus_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariantList>("statuses");
    QTest::addColumn<QVariant>("value");
    // Code 9002 is the record's set code, so a two-field reply reports the outcome of a write: 3
    // is emitted and the value stays 1.
    QTest::newRow("set code: status") << QByteArray("CCMD;9002,3;") << QVariantList{3}
                                      << QVariant(1);
    // A status that is no number is still reported, as 0.
    QTest::newRow("set code: status not a number") << QByteArray("CCMD;9002,bad;")
                                                   << QVariantList{0} << QVariant(1);
    // Code 9001 is the get code of the same record, so here the second field is a value and no
    // status is emitted.
    QTest::newRow("get code: value") << QByteArray("CCMD;9001,6;") << QVariantList()
                                     << QVariant(6);
    // A third field makes this a status and a value, so 6 is stored even though the code is the
    // set code.
    QTest::newRow("three fields: no status") << QByteArray("CCMD;9002,0,6;") << QVariantList()
                                             << QVariant(6);
}

void tst_Dispatcher::writeStatus()
{
    QFETCH(QByteArray, body);
    QFETCH(QVariantList, statuses);
    QFETCH(QVariant, value);
    ZelDeviceProperty *record = m_device->property_ptr("SPLIT");
    QSignalSpy spy(record, &ZelDeviceProperty::retStatus);
    // An invalid spy records nothing, which would look the same as "no status" in the rows that
    // expect none.
    QVERIFY(spy.isValid());
    m_device->decode_cmd(line(body));
    QVariantList seen;
    for (const QList<QVariant> &args : spy)
        seen << args.at(0);
    QCOMPARE(seen, statuses);
    QCOMPARE(record->value(), value);
}

void tst_Dispatcher::qrCodes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("codes");
    // The text is taken from the last field, which is the code itself when nothing else was sent.
    QTest::newRow("code 11 alone") << QByteArray("CCMD;11;") << QStringList{"11"};
    QTest::newRow("code 55 with text") << QByteArray("CCMD;55,abc;") << QStringList{"abc"};
    QTest::newRow("last field") << QByteArray("CCMD;11,0,a,zz;") << QStringList{"zz"};
    // Code 11 is a QR code in CCMD replies only; in a CMD reply it belongs to CAMERA_OFFSET_X.
    QTest::newRow("CMD code 11 is no QR code") << QByteArray("CMD;GET11:5;12:0;13:0;")
                                               << QStringList();
}

void tst_Dispatcher::qrCodes()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, codes);
    QSignalSpy spy(m_device, &ZelDeviceInterface::message);
    QVERIFY(spy.isValid());
    m_device->decode_cmd(line(body));
    QStringList seen;
    for (const QList<QVariant> &args : spy) {
        QCOMPARE(args.at(0).value<ZelDeviceInterface::ZelDeviceMessage>(),
                 ZelDeviceInterface::Qrcode);
        seen << args.at(1).toString();
    }
    QCOMPARE(seen, codes);
}

void tst_Dispatcher::taskReport()
{
    // The TASK record does not exist until the first report creates it.
    QVERIFY(!m_device->property_ptr("TASK"));
    QSignalSpy spy(m_device, &ZelDeviceInterface::message);
    // Nine fields: the code 66, then status, file name, copies, finished and percent, and three
    // more that are not stored in the record.
    const QByteArray item = "66,1,job.plt,2,1,57.9,0,0,0";
    m_device->decode_cmd(line("CCMD;" + item + ";"));

    ZelDeviceProperty *task = m_device->property_ptr("TASK");
    QVERIFY(task);
    QCOMPARE(task->label(), QCoreApplication::translate("ZelCommonInterface", "当前任务"));
    QCOMPARE(task->cmd_type(), ZelDeviceInterface::UnCMD);
    const QJsonObject expected{{"Status", 1}, {"FileName", "job.plt"}, {"TaskCopies", 2},
                               {"Finished", 1}, {"Percent", 57}};
    QCOMPARE(task->value().toJsonObject(), expected);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<ZelDeviceInterface::ZelDeviceMessage>(),
             ZelDeviceInterface::DevTasK);
    // The host gets the fields as they were sent, so it sees 57.9 where the record holds 57.
    QCOMPARE(spy.at(0).at(1).toString(), QString::fromLatin1(item));

    // The same report again is a repeat; one byte different is news. Keys of others stay.
    QJsonObject withExtra = expected;
    withExtra.insert("Extra", "kept");
    // The extra key is put in before both further reports, so a report that replaced the whole
    // object would lose it.
    task->setValue(withExtra);
    m_device->decode_cmd(line("CCMD;" + item + ";"));
    QCOMPARE(spy.count(), 1);
    m_device->decode_cmd(line("CCMD;66,1,job.plt,2,2,100,0,0,0;"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(task->value().toJsonObject().value("Finished").toInt(), 2);
    QCOMPARE(task->value().toJsonObject().value("Percent").toInt(), 100);
    QCOMPARE(task->value().toJsonObject().value("Extra").toString(), QStringLiteral("kept"));
}

void tst_Dispatcher::taskPercent_data()
{
    QTest::addColumn<QByteArray>("percent");
    QTest::addColumn<int>("expected");
    QTest::newRow("fraction truncated") << QByteArray("57.9") << 57;
    // Truncation goes toward zero, so -3.7 gives -3 and not -4.
    QTest::newRow("negative toward zero") << QByteArray("-3.7") << -3;
    QTest::newRow("not a number") << QByteArray("abc") << 0;
    // Converting NaN to int is undefined in C++, so it has to be caught first and is stored as 0.
    QTest::newRow("nan") << QByteArray("nan") << 0;
    // A double beyond the int range cannot be cast either; it is held at the nearest limit.
    QTest::newRow("beyond int") << QByteArray("1e300") << INT_MAX;
    QTest::newRow("below int") << QByteArray("-1e300") << INT_MIN;
}

void tst_Dispatcher::taskPercent()
{
    QFETCH(QByteArray, percent);
    QFETCH(int, expected);
    m_device->decode_cmd(line("CCMD;66,1,a,1,0," + percent + ",0,0,0;"));
    // QJsonValue::toInt() gives 0 for a number with a fraction, so an untruncated 57.9 in the
    // record would fail its row.
    QCOMPARE(m_device->property_ptr("TASK")->value().toJsonObject().value("Percent").toInt(),
             expected);
}

void tst_Dispatcher::shortTaskReport()
{
    QSignalSpy spy(m_device, &ZelDeviceInterface::message);
    // Eight fields, one fewer than a full report.
    const QString shortReport = line("CCMD;66,1,a,1,0,50,0,0;");
    m_device->decode_cmd(shortReport);
    ZelDeviceProperty *task = m_device->property_ptr("TASK");
    QVERIFY(task);
    // The record is created all the same, but its object stays empty and the host hears nothing.
    QCOMPARE(task->value().toJsonObject(), QJsonObject());
    QCOMPARE(spy.count(), 0);

    // It still counts as the last report: the same line again is a repeat, not a new report.
    m_device->decode_cmd(shortReport);
    QCOMPARE(spy.count(), 0);
    // The ninth field makes the line differ from the last report and complete it, so it is
    // announced.
    m_device->decode_cmd(line("CCMD;66,1,a,1,0,50,0,0,0;"));
    QCOMPARE(spy.count(), 1);
}

void tst_Dispatcher::longTaskReport()
{
    // Fields past the nine of a report are the machine's own; the host gets them all.
    QSignalSpy spy(m_device, &ZelDeviceInterface::message);
    // The 4000 extra fields must neither change the stored values nor be cut from the text that
    // goes to the host.
    const QByteArray item = "66,1,job.plt,2,1,57.9,0,0,0" + QByteArray(",x").repeated(4000);
    m_device->decode_cmd(line("CCMD;" + item + ";"));
    const QJsonObject expected{{"Status", 1}, {"FileName", "job.plt"}, {"TaskCopies", 2},
                               {"Finished", 1}, {"Percent", 57}};
    QCOMPARE(m_device->property_ptr("TASK")->value().toJsonObject(), expected);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toString(), QString::fromLatin1(item));
}

// A machine reports a task several times a second for hours: the task record must not keep
// the bytes of every file name it ever held.
void tst_Dispatcher::taskRecordStaysCompact()
{
#ifdef __GLIBC__
    // The number is padded to 64 characters, so the names are equally long but differ from call to
    // call. That makes each report new and keeps it from being dropped as a repeat.
    const auto report = [this](int i) {
        const QByteArray name = QByteArray::number(i).rightJustified(64, 'f') + ".plt";
        m_device->decode_cmd(line("CCMD;66,2," + name + ",2,1," + QByteArray::number(i % 100)
                                  + ",0,0,0;"));
    };
    // The first report creates the TASK record before the measurement, so its one-time allocations
    // do not count as growth.
    report(0);
    const size_t before = mallinfo2().uordblks;
    for (int i = 1; i <= 20000; ++i)
        report(i);
    const size_t after = mallinfo2().uordblks;
    // Keeping 20000 names of 68 bytes would take about 1328 KiB, far over the 256 KiB allowed. The
    // limit is added to the first figure because the sizes are unsigned and a difference would
    // wrap if the heap had shrunk.
    QVERIFY2(after < before + 256 * 1024,
             qPrintable(QStringLiteral("the heap grew by %1 KiB").arg((after - before) / 1024)));
    // Shows that the reports were stored to the end; a record that ignored them would keep the
    // heap flat too.
    QCOMPARE(m_device->property_ptr("TASK")->value().toJsonObject().value("FileName").toString(),
             QString::fromLatin1(QByteArray::number(20000).rightJustified(64, 'f') + ".plt"));
#else
    QSKIP("heap figures come from glibc");
#endif
}

void tst_Dispatcher::indexFollowsRegistry()
{
    // A record registered after replies were dispatched is found; a replaced one is not.
    m_device->decode_cmd(line("CMD;GET9600:1;"));
    ZelDeviceProperty *late = ZelTest::addRecord(m_device, "LATE", 0, 9600, 9600, 1,
                                                 ZelDeviceInterface::CMD);
    m_device->decode_cmd(line("CMD;GET9600:2;"));
    QCOMPARE(late->value(), QVariant(2));

    ZelDeviceProperty *replacement = new ZelDeviceProperty();
    // The replacement has the same codes and kind as LATE, so only the registration under the key
    // decides which of the two gets the reply.
    replacement->init(0, QString(), QString(), 9600, 9600, 1, ZelDeviceInterface::CMD, {});
    ZelRegistry::registerProperty(m_device, "LATE", replacement);
    m_device->decode_cmd(line("CMD;GET9600:3;"));
    QCOMPARE(replacement->value(), QVariant(3));
    // The replaced record is still alive and must be untouched; it is deleted only after this
    // check has read it.
    QCOMPARE(late->value(), QVariant(2));
    delete late;
}

QTEST_MAIN(tst_Dispatcher)
#include "tst_dispatcher.moc"
