// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldevicetranslation.h>

#include <QtCore/QString>

class QTranslator;

// The translation lookup behind installModelTranslator(), in the same folders; not installed.
namespace ZelTranslation {

// Loads fileName from the first folder that has it; false when none has.
ZELDEVICE_EXPORT bool load(QTranslator &translator, const QString &fileName, const void *anchor);

} // namespace ZelTranslation
