// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelfamily437reference.h"

#include <ZelDevice/zeldevicetranslation.h>

namespace {

// Any object of this plugin tells the plugin's file, from which its installed translations
// are found.
const char pluginAnchor = 0;

} // namespace

ZelFamily437Reference::ZelFamily437Reference(QObject *parent) : ZelCommonInterface(parent)
{
    // The translator leaves the application with the object.
    ZelTranslation::installModelTranslator(translator, language, &pluginAnchor);
}

ZelFamily437Reference::~ZelFamily437Reference() = default;
