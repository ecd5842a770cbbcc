// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelfamily437reference.h"

#include <QtCore/QCoreApplication>

ZelFamily437Reference::ZelFamily437Reference(QObject *parent) : ZelCommonInterface(parent)
{
    // The library's texts and every model's ship in one translation set; a missing file
    // leaves the Chinese source texts. The translator leaves the application with the object.
    const QString file = QStringLiteral("Zel-KT9000View_%1.qm").arg(language, 0, QLatin1Char(' '));
    translator.load(file, QCoreApplication::applicationDirPath() + QLatin1String("/translations"));
    QCoreApplication::installTranslator(&translator);
}

ZelFamily437Reference::~ZelFamily437Reference() = default;
