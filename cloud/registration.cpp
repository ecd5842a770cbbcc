// SPDX-License-Identifier: LGPL-3.0-or-later
#include "zelcommoninterface.h"

void ZelCommonInterface::setCorvoCloud(CorvoCloud *cloud, QString code)
{
    Q_UNUSED(cloud)
    Q_UNUSED(code)
}

void ZelCommonInterface::cloud_device_get(QJsonObject object)
{
    Q_UNUSED(object)
}

void ZelCommonInterface::cloud_device_model_get(QJsonObject object)
{
    Q_UNUSED(object)
}

void ZelCommonInterface::cloud_device_new(QJsonObject object)
{
    Q_UNUSED(object)
}

void ZelCommonInterface::cloud_device_update(QJsonObject object)
{
    Q_UNUSED(object)
}

void ZelCommonInterface::device_info_to_cloud() { }

int ZelCommonInterface::modelNumber(const QString &code)
{
    Q_UNUSED(code)
    return 0;
}

void ZelCommonInterface::setLookupRetryDelay(int msec)
{
    m_lookupRetryDelay = msec;
}

void ZelCommonInterface::storeDeviceRecord() { }

void ZelCommonInterface::handleModelReply(int status, const QByteArray &body)
{
    Q_UNUSED(status)
    Q_UNUSED(body)
}

void ZelCommonInterface::handleLookupReply(int status, const QByteArray &body)
{
    Q_UNUSED(status)
    Q_UNUSED(body)
}

void ZelCommonInterface::handleCreationReply(bool ok, int status, const QByteArray &body)
{
    Q_UNUSED(ok)
    Q_UNUSED(status)
    Q_UNUSED(body)
}
