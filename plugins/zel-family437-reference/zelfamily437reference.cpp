// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelfamily437reference.h"

#include "translation_p.h"

#include <QtCore/QCoreApplication>

namespace {

// Any object of this plugin tells the plugin's file, from which its installed translations
// are found.
const char pluginAnchor = 0;

} // namespace

ZelFamily437Reference::ZelFamily437Reference(QObject *parent) : ZelCommonInterface(parent)
{
    // The library's texts and every model's ship in one translation set; a missing file
    // leaves the Chinese source texts. The translator leaves the application with the object.
    const QString file = QStringLiteral("Zel-KT9000View_%1.qm").arg(language, 0, QLatin1Char(' '));
    ZelTranslation::load(translator, file, &pluginAnchor);
    QCoreApplication::installTranslator(&translator);
}

ZelFamily437Reference::~ZelFamily437Reference() = default;
