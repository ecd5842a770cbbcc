// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelkt9000view.h"

#include <ZelDevice/zeldevicetranslation.h>

namespace {

// Any object of this plugin tells the plugin's file, from which its installed translations
// are found.
const char pluginAnchor = 0;

} // namespace

ZelKT9000View::ZelKT9000View(QObject *parent) : ZelCommonInterface(parent)
{
    // Every object installs its own translator, loaded or not; it leaves the application with
    // the object.
    ZelTranslation::installModelTranslator(translator, language, &pluginAnchor);
}

ZelKT9000View::~ZelKT9000View() = default;

int ZelKT9000View::icon()
{
    return 0xE624;
}
