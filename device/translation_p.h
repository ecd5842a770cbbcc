// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QString>

class QTranslator;

// Where a model plugin finds its translation file: in the folder "translations" beside the
// host's executable first, then among the translations installed with the SDK, found from the
// plugin's own file (the one holding anchor, any object of the plugin) by the install
// layout's relative path, so a prefix moved as a whole still works.
namespace ZelTranslation {

// Loads fileName from the first folder that has it; false when none has.
ZELDEVICE_EXPORT bool load(QTranslator &translator, const QString &fileName, const void *anchor);
// A model object's translator: "Zel-KT9000View_<language>.qm", which holds the library's texts
// and every model's, loaded if found and installed in the application either way (a missing
// file leaves the Chinese source texts).
ZELDEVICE_EXPORT void installModelTranslator(QTranslator &translator, const QString &language,
                                             const void *anchor);

} // namespace ZelTranslation
