// SPDX-License-Identifier: LGPL-3.0-or-later
#include "translation_p.h"

#include "modulepath_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTranslator>

namespace {

// The folder of the shared object that holds address, or an empty text.
QString folderOfObjectHolding(const void *address)
{
    const QString file = ZelPlatform::moduleFileHolding(address);
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

} // namespace

void ZelTranslation::installModelTranslator(QTranslator &translator, const QString &language,
                                            const void *anchor)
{
    load(translator, QLatin1String("Zel-KT9000View_") + language + QLatin1String(".qm"), anchor);
    QCoreApplication::installTranslator(&translator);
}

bool ZelTranslation::load(QTranslator &translator, const QString &fileName, const void *anchor)
{
    if (translator.load(fileName,
                        QCoreApplication::applicationDirPath() + QLatin1String("/translations")))
        return true;
    // The SDK's copy is looked for only when the host ships none.
    const QString plugins = folderOfObjectHolding(anchor);
    return !plugins.isEmpty()
        && translator.load(
            fileName, QDir::cleanPath(plugins + QLatin1String("/" ZEL_TRANSLATIONS_FROM_PLUGINS)));
}
