// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/qglobal.h>

/// @file
/// The export macro of the ZelDevice library.

/// @def ZELDEVICE_EXPORT
/// Marks every class of the ZelDevice library for export; hosts see the import side.
#if defined(ZELDEVICE_LIBRARY)
#define ZELDEVICE_EXPORT Q_DECL_EXPORT
#else
#define ZELDEVICE_EXPORT Q_DECL_IMPORT
#endif
