// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

#include <QtCore/QCoreApplication>

ZelKT9000View::ZelKT9000View(QObject *parent) : ZelCommonInterface(parent)
{
    // Every object installs its own translator, loaded or not; a missing file leaves the
    // Chinese source texts. The translator leaves the application with the object.
    const QString file = QStringLiteral("Zel-KT9000View_%1.qm").arg(language, 0, QLatin1Char(' '));
    translator.load(file, QCoreApplication::applicationDirPath() + QLatin1String("/translations"));
    QCoreApplication::installTranslator(&translator);
}

ZelKT9000View::~ZelKT9000View() = default;

int ZelKT9000View::icon()
{
    return 0xE624;
}
