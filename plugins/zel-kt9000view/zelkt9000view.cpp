// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

#include "translation_p.h"

#include <QtCore/QCoreApplication>

namespace {

// Any object of this plugin tells the plugin's file, from which its installed translations
// are found.
const char pluginAnchor = 0;

} // namespace

ZelKT9000View::ZelKT9000View(QObject *parent) : ZelCommonInterface(parent)
{
    // Every object installs its own translator, loaded or not; a missing file leaves the
    // Chinese source texts. The translator leaves the application with the object.
    const QString file = QStringLiteral("Zel-KT9000View_%1.qm").arg(language, 0, QLatin1Char(' '));
    ZelTranslation::load(translator, file, &pluginAnchor);
    QCoreApplication::installTranslator(&translator);
}

ZelKT9000View::~ZelKT9000View() = default;

int ZelKT9000View::icon()
{
    return 0xE624;
}
