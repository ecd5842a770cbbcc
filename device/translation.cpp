// SPDX-License-Identifier: LGPL-3.0-or-later
#include "translation_p.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTranslator>

#include <dlfcn.h>

namespace {

// The folder of the shared object that holds address, or an empty text.
QString folderOfObjectHolding(const void *address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

} // namespace

QStringList ZelTranslation::folders(const void *anchor)
{
    QStringList folders{QCoreApplication::applicationDirPath() + QLatin1String("/translations")};
    const QString plugins = folderOfObjectHolding(anchor);
    if (!plugins.isEmpty())
        folders << QDir::cleanPath(plugins + QLatin1String("/" ZEL_TRANSLATIONS_FROM_PLUGINS));
    return folders;
}

void ZelTranslation::installModelTranslator(QTranslator &translator, const QString &language,
                                            const void *anchor)
{
    load(translator, QStringLiteral("Zel-KT9000View_%1.qm").arg(language, 0, QLatin1Char(' ')),
         anchor);
    QCoreApplication::installTranslator(&translator);
}

bool ZelTranslation::load(QTranslator &translator, const QString &fileName, const void *anchor)
{
    for (const QString &folder : folders(anchor)) {
        if (translator.load(fileName, folder))
            return true;
    }
    return false;
}
