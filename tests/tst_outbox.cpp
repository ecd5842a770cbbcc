// SPDX-License-Identifier: LGPL-3.0-or-later
#include "outbox_p.h"

#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeltextframe.h>

#include <QtTest/QtTest>

namespace {

QString repeated(const QString &piece, int chars)
{
    QString text;
    text.reserve(chars + piece.size());
    while (text.size() < chars)
        text += piece;
    return text;
}

// What the outbox holds, taken part by part, with how much it says it holds before each part
// and where in the whole each part begins.
struct Drained
{
    QByteArray bytes;
    QList<qint64> heldBefore;
    QList<qint64> startsAt;
};

Drained drain(ZelOutbox &outbox, bool asText)
{
    Drained out;
    while (!outbox.isEmpty()) {
        if (!outbox.headReady())
            continue;
        if (outbox.isEmpty())
            break;
        out.heldBefore.append(outbox.bytes());
        out.startsAt.append(out.bytes.size());
        out.bytes += outbox.take(asText);
    }
    return out;
}

} // namespace

class tst_Outbox : public QObject
{
    Q_OBJECT
private slots:
    void textFrameIsThePackedFrame_data();
    void textFrameIsThePackedFrame();
    void measuredInSteps();
    void clearDropsTextFrame();
};

// A text frame leaves as exactly the bytes pack() makes of the same text, among other frames
// and in their order, whatever the text holds where it is measured and cut: long runs without
// ASCII, characters outside the BMP, lone surrogates, control characters.
void tst_Outbox::textFrameIsThePackedFrame_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asText");

    const int slice = ZelTextFrameParts::SliceChars;
    const int step = ZelTextFrameParts::MeasureChars;
    QString controls;
    for (int c = 0; c < 0x80; ++c)
        controls += QChar(c);
    const QString plt = repeated(QStringLiteral("PD1234,5678;"), 3 * step + 17);
    QString mixed = plt.left(slice - 3);
    mixed += repeated(QString::fromUtf8("切"), step + slice);
    mixed += repeated(QStringLiteral("A") + QChar(0xD83D) + QChar(0xDE00) + QStringLiteral("B")
                          + QChar(0xD800) + QStringLiteral("CD") + QChar(0xDC00) + QChar(0xE9),
                      2 * step);
    mixed += plt.left(slice + 5);
    // Where a part or a measuring step would end if cut by length alone.
    QString straddling = plt;
    for (int at = slice; at < straddling.size(); at += slice) {
        straddling[at - 1] = QChar(0xD83D);
        straddling[at] = QChar(0xDE00);
    }
    const struct
    {
        const char *name;
        QString text;
    } rows[] = {
        {"empty", QString()},
        {"short", QStringLiteral("IN;PD1,1;")},
        {"one slice exactly", plt.left(slice)},
        {"one measuring step exactly", plt.left(step)},
        {"long ASCII", plt},
        {"every ASCII character", repeated(controls, 2 * slice)},
        {"non-ASCII runs, surrogates, lone halves", mixed},
        {"a surrogate pair across every slice's end", straddling},
        {"no ASCII at all", repeated(QString::fromUtf8("中文"), step + 3)},
    };
    for (const auto &row : rows) {
        QTest::addRow("%s, TCP", row.name) << row.text << false;
        QTest::addRow("%s, USB", row.name) << row.text << true;
    }
}

void tst_Outbox::textFrameIsThePackedFrame()
{
    QFETCH(QString, text);
    QFETCH(bool, asText);
    const QByteArray before = ZelDeviceProperty().pack(QStringLiteral("26;"), QStringLiteral("CMD"));
    const QByteArray job = ZelDeviceProperty().pack(text, QStringLiteral("PLT"));
    const QByteArray after = ZelDeviceProperty().pack(QStringLiteral("27;"), QStringLiteral("CMD"));

    ZelOutbox outbox;
    outbox.enqueue(before);
    outbox.enqueue(ZelTextFrame(QByteArrayLiteral("PLT"), text));
    outbox.enqueue(after);
    const Drained drained = drain(outbox, asText);
    QVERIFY(drained.bytes == before + job + after);
    QCOMPARE(outbox.bytes(), qint64(0));
    // Once the text frame is measured (before its first part), what the outbox holds is what
    // is still to come.
    const qint64 total = drained.bytes.size();
    for (int i = 1; i < drained.heldBefore.size(); ++i)
        QCOMPARE(drained.heldBefore.at(i), total - drained.startsAt.at(i));
}

// The text is measured a step at a time before its frame can leave, and the outbox counts the
// frame by its length in bytes once measured.
void tst_Outbox::measuredInSteps()
{
    const QString text = repeated(QString::fromUtf8("PD1,1;切"), 4 * ZelTextFrameParts::MeasureChars);
    const QByteArray job = ZelDeviceProperty().pack(text, QStringLiteral("PLT"));
    ZelOutbox outbox;
    outbox.enqueue(ZelTextFrame(QByteArrayLiteral("PLT"), text));
    int steps = 1;
    while (!outbox.headReady())
        ++steps;
    QVERIFY2(steps >= 4, qPrintable(QString::number(steps)));
    QCOMPARE(outbox.bytes(), qint64(job.size()));
    const QByteArray first = outbox.take(false);
    QVERIFY(first.size() < job.size());
    QCOMPARE(outbox.bytes(), qint64(job.size() - first.size()));
}

void tst_Outbox::clearDropsTextFrame()
{
    const QString text = repeated(QStringLiteral("PD1,1;"), 3 * ZelTextFrameParts::MeasureChars);
    ZelOutbox outbox;
    outbox.enqueue(ZelTextFrame(QByteArrayLiteral("PLT"), text));
    while (!outbox.headReady()) { }
    outbox.take(false);
    outbox.clear();
    QVERIFY(outbox.isEmpty());
    QCOMPARE(outbox.bytes(), qint64(0));
    const QByteArray next = ZelDeviceProperty().pack(QStringLiteral("26;"), QStringLiteral("CMD"));
    outbox.enqueue(next);
    QCOMPARE(outbox.take(false), next);
}

QTEST_GUILESS_MAIN(tst_Outbox)
#include "tst_outbox.moc"
