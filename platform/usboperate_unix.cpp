// SPDX-License-Identifier: LGPL-3.0-or-later
#include "usboperate.h"

class UsbOperate::Private
{
};

UsbOperate::UsbOperate(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

UsbOperate::~UsbOperate()
{
    delete d;
}

void UsbOperate::usbConnect(const QString &path, ConnectionMode mode, bool exclusive)
{
    Q_UNUSED(path)
    Q_UNUSED(mode)
    Q_UNUSED(exclusive)
}

void UsbOperate::send(const QString &text)
{
    Q_UNUSED(text)
}
