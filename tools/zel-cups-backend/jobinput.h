// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QString>

// The job's bytes as cupsd hands them over: the spool file named on the command line, or
// standard input when filters come first. Read whole before the machine is contacted, so the
// checks see the job it would cut; a job larger than any tool sends is refused unread.
struct JobInput
{
    Q_DECLARE_TR_FUNCTIONS(JobInput)
public:
    // path empty: standard input.
    static JobInput read(const QString &path);

    QByteArray bytes;
    QString error; // one sentence, no final period; empty when read
};
