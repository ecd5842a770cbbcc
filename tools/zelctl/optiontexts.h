// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QTranslator>

// The texts the plugin translates while it builds its records, each in its source language,
// in English and in the current language, so that a combo-box entry does not depend on the
// user's locale. A recording translator is kept first in the application's list while the
// device object is made (every translator the plugin installs moves it back to the front);
// it records each source text and translates nothing itself.
class OptionTexts : public QObject
{
    Q_OBJECT
public:
    // translations: the folder of the plugin's .qm files (its English one is read).
    explicit OptionTexts(const QString &translations, QObject *parent = nullptr);
    ~OptionTexts() override;

    // Ends the recording.
    void stop();
    // The text in the current language for a source or English text (compared without
    // leading and trailing blanks, case-insensitive); empty when there is none.
    QString current(const QString &text) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Recorder : public QTranslator
    {
    public:
        explicit Recorder(OptionTexts *owner) : m_owner(owner) { }
        QString translate(const char *context, const char *sourceText, const char *disambiguation,
                          int n) const override;
        bool isEmpty() const override { return false; }

    private:
        OptionTexts *m_owner;
    };

    void record(const char *context, const char *source) const;

    Recorder m_recorder{this};
    QTranslator m_english;
    bool m_hasEnglish = false;
    bool m_recording = false;
    bool m_moving = false;
    mutable QList<QPair<QByteArray, QByteArray>> m_seen; // context, source text
    QHash<QString, QString> m_current; // source or English text, folded -> current text
};
