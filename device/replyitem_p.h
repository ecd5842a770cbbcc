// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

// A reply item, "GET138:300": an upper-case name, a code number, ":" and a value. The item
// is read as its Latin-1 bytes and the value as UTF-8 from them, so only ASCII comes through
// unchanged; an ASCII item (every reply a machine sends) is read straight from the text.
class ZelReplyItem
{
public:
    explicit ZelReplyItem(QStringView item);

    // The run of "A" to "Z" at the start.
    QStringView name() const { return m_item.left(m_nameEnd); }
    // The text between the name and the last ":" in base 10; 0 when it is not a number.
    int number() const;
    // What follows the last ":" (the whole item without one).
    QString value() const;

private:
    QStringView m_item;
    int m_nameEnd = 0;
    int m_numberEnd = 0;
};

// A run of one to nine ASCII digits (what every reply carries as a number) read at once;
// false for anything else, which the caller reads as its own rule says.
bool zelPlainNumber(QStringView text, int &number);
