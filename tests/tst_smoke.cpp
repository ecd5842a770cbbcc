// SPDX-License-Identifier: LGPL-3.0-or-later
#include "testsupport.h"

#include <QtTest/QtTest>

// Checks that the plugin gives a root object and then a new model device, with neither of them
// null.
class tst_Smoke : public QObject
{
    Q_OBJECT
private slots:
    void pluginLoads()
    {
        QVERIFY(ZelTest::pluginRoot());
        QScopedPointer<ZelCommonInterface> device(ZelTest::newModelDevice());
        QVERIFY(device);
    }
};

QTEST_MAIN(tst_Smoke)
#include "tst_smoke.moc"
