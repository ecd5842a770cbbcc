// SPDX-License-Identifier: LGPL-3.0-or-later
#include <QtCore/QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
