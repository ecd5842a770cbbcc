// SPDX-License-Identifier: LGPL-3.0-or-later
#include "pseudoterminal.h"

// Systems without pseudo-terminals: opening says so, and nothing else happens.
namespace ToolPlatform {

struct PseudoTerminal::Handles
{
};

PseudoTerminal::PseudoTerminal(QObject *parent) : QObject(parent), d(new Handles)
{ }

PseudoTerminal::~PseudoTerminal() = default;

bool PseudoTerminal::open()
{
    m_error = QStringLiteral("this system has no pseudo-terminals");
    return false;
}

void PseudoTerminal::write(const QByteArray &)
{ }

void PseudoTerminal::close()
{ }

} // namespace ToolPlatform
