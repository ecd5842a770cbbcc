// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace ToolPlatform {

// A pseudo-terminal in raw mode (no echo, no line editing, ETX a byte and not an interrupt),
// held at its master end; a peer opens path() as it would a serial device. The master keeps
// a descriptor of the peer's end too, so it never sees a hang-up when a peer closes and
// reopens the path.
class PseudoTerminal : public QObject
{
    Q_OBJECT
public:
    explicit PseudoTerminal(QObject *parent = nullptr);
    ~PseudoTerminal() override;

    // False, with error() saying why, where it cannot be opened or the system has none.
    bool open();
    QString path() const { return m_path; }
    QString error() const { return m_error; }
    // Queues bytes for the peer; they leave as fast as the terminal takes them.
    void write(const QByteArray &bytes);
    // Safe from a slot of bytesRead(); nothing is emitted afterwards.
    void close();

Q_SIGNALS:
    void bytesRead(const QByteArray &bytes);
    // Reading or writing failed ("write failed: REASON"); the terminal is closed already.
    void failed(const QString &reason);

private:
    struct Handles;

    void flush();

    std::unique_ptr<Handles> d;
    QString m_path;
    QString m_error;
};

} // namespace ToolPlatform
