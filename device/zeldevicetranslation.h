// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceglobal.h>

#include <QtCore/QString>

class QTranslator;

/// @file
/// How a model plugin installs the translation of its texts.

/// The translations of the device texts. One file per language,
/// "Zel-KT9000View_<language>.qm", holds the library's texts and those of every model; it is
/// looked for in the folder "translations" beside the host's executable first, then among the
/// translations installed with the SDK, found from the plugin's own file by the install
/// layout's relative path, so a prefix moved as a whole still works.
namespace ZelTranslation {

/// Loads the translation of @p language (ZelCommonInterface::languageCode()) into
/// @p translator if a file is found and installs it in the application either way; a missing
/// file leaves the Chinese source texts. @p anchor is the address of any object of the
/// calling plugin (a constant of its own), which tells the plugin's file. A model's root
/// object calls it from its constructor with its own `translator` and `language` members, and
/// the translator leaves the application with the object:
///
/// @code
/// namespace { const char pluginAnchor = 0; }
///
/// MyModel::MyModel(QObject *parent) : ZelCommonInterface(parent)
/// {
///     ZelTranslation::installModelTranslator(translator, language, &pluginAnchor);
/// }
/// @endcode
ZELDEVICE_EXPORT void installModelTranslator(QTranslator &translator, const QString &language,
                                             const void *anchor);

} // namespace ZelTranslation
