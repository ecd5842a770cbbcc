// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QObject>

// The start-up baseline: a Qt plugin built like the model plugin (a module with the same
// metadata, linked to the same library) whose root object does nothing.
class EmptyPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QGenericPluginFactoryInterface" FILE
                          "emptyplugin.json")
};
