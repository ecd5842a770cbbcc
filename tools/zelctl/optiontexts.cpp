// SPDX-License-Identifier: LGPL-3.0-or-later
#include "optiontexts.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>

namespace {

QString folded(const QString &text)
{
    return text.trimmed().toCaseFolded();
}

} // namespace

OptionTexts::OptionTexts(const QString &translations, QObject *parent) : QObject(parent)
{
    // Without the English file, options still match their source and current texts.
    m_hasEnglish = m_english.load(QStringLiteral("Zel-KT9000View_en_US.qm"), translations);
    m_recording = true;
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::installTranslator(&m_recorder);
}

OptionTexts::~OptionTexts()
{
    stop();
}

void OptionTexts::stop()
{
    if (!m_recording)
        return;
    m_recording = false;
    QCoreApplication::instance()->removeEventFilter(this);
    QCoreApplication::removeTranslator(&m_recorder);
    // With the recorder gone, the translators give the current texts.
    for (const auto &seen : qAsConst(m_seen)) {
        const QString now
            = QCoreApplication::translate(seen.first.constData(), seen.second.constData());
        m_current.insert(folded(QString::fromUtf8(seen.second)), now);
        const QString english = m_hasEnglish
                ? m_english.translate(seen.first.constData(), seen.second.constData())
                : QString();
        if (!english.isEmpty())
            m_current.insert(folded(english), now);
    }
    m_seen.clear();
}

QString OptionTexts::current(const QString &text) const
{
    return m_current.value(folded(text));
}

bool OptionTexts::eventFilter(QObject *watched, QEvent *event)
{
    // Installing a translator sends LanguageChange at once: the plugin's translator is now
    // first, so the recorder goes in front of it again.
    if (m_recording && !m_moving && event->type() == QEvent::LanguageChange) {
        m_moving = true;
        QCoreApplication::removeTranslator(&m_recorder);
        QCoreApplication::installTranslator(&m_recorder);
        m_moving = false;
    }
    return QObject::eventFilter(watched, event);
}

void OptionTexts::record(const char *context, const char *source) const
{
    // Called while the application looks a text up: translators cannot change now.
    if (QByteArray(source).trimmed().isEmpty())
        return;
    m_seen.append({QByteArray(context), QByteArray(source)});
}

QString OptionTexts::Recorder::translate(const char *context, const char *sourceText, const char *,
                                         int) const
{
    if (m_owner->m_recording && sourceText)
        m_owner->record(context, sourceText);
    return QString();
}
