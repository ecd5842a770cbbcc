// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <zeldeviceinterface.h>

#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtWidgets/QMainWindow>

class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class ZelDeviceProperty;

// An operator's panel over one device object: the editors of the user parameters on the
// left, the machine information on the right, and a bar to connect, read, write and cut.
class PanelWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The window does not own device.
    explicit PanelWindow(ZelDeviceInterface *device, QWidget *parent = nullptr);

private:
    QWidget *buildToolBar();
    QWidget *buildSide(const QString &title, const QStringList &keys,
                       QList<ZelDeviceProperty *> &shown, bool readOnly);
    void connectDevice();
    void readAll();
    void writeAll();
    void cutFile();
    void stop();
    void refreshEditors();
    void showMessage(ZelDeviceInterface::ZelDeviceMessage kind, const QString &text);

    ZelDeviceInterface *m_device;
    QList<ZelDeviceProperty *> m_userRecords;
    QList<ZelDeviceProperty *> m_systemRecords;
    QLineEdit *m_address = nullptr;
    QPushButton *m_write = nullptr;
    QProgressBar *m_progress = nullptr;
    // Replies do not notify, so the editors are refreshed once the answers had time to come.
    QTimer m_refresh;
};
