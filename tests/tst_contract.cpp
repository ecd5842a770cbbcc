// SPDX-License-Identifier: LGPL-3.0-or-later
// The interface hosts and model plugins are built against. Every declared operation is pinned
// to its exact type here, so changing a parameter, a result, constness or static-ness fails
// the build; the virtual order and the meta-object's slots and signals are checked at run time.
#include <ZelDevice/corvocloud.h>
#include <ZelDevice/usboperate.h>
#include <ZelDevice/zelcommoninterface.h>
#include <ZelDevice/zeldeviceinterface.h>
#include <ZelDevice/zeldeviceproperty.h>
#include <ZelDevice/zeltextframe.h>

#include <QtCore/QMetaMethod>
#include <QtTest/QtTest>

#include <cstring>
#include <functional>
#include <type_traits>

// Checks the library's public interface in two stages. While compiling, static assertions compare
// the types of listed member pointers with literal types, so a mismatch stops the build before a
// test can run. At run time the test class reads vtable slots out of member pointers to check the
// order of the virtual operations, confirms that a selection of other operations has no slot, and
// compares the signals and slots a class adds itself with literal signature lists. The run-time
// tests share two stateless helpers, vtableSlot and ownMethods, and do not depend on one another's
// order.
class QNetworkReply;
// The pinned signatures name these two classes only through pointers, so a declaration is enough
// here and no network or widget header has to be included for them.
class QWidget;

// One declared member: decltype(&Class::member) must be exactly Type.
#define ZEL_PIN(Class, member, Type) \
    static_assert(std::is_same_v<decltype(&Class::member), Type>, #Class "::" #member)
// One overload of a declared member: a cast to a member-function-pointer type picks only an
// exact match, so this compiles only while that overload exists as declared.
#define ZEL_PIN_OVERLOAD(Class, member, Type) \
    static_assert(std::is_same_v<decltype(static_cast<Type>(&Class::member)), Type>, \
                  #Class "::" #member)

using Device = ZelDeviceInterface;
using Common = ZelCommonInterface;
using Property = ZelDeviceProperty;
using CMDType = ZelDeviceInterface::ZelDeviceCMDType;

// The device interface, its static build date and its one signal.
ZEL_PIN(Device, initInstance, Device *(Device::*)());
ZEL_PIN(Device, setUSBPath, void (Device::*)(QString));
ZEL_PIN(Device, setIPAddress, void (Device::*)(QString));
ZEL_PIN(Device, connectDevice, bool (Device::*)());
ZEL_PIN(Device, property_ptr, Property *(Device::*)(const char *));
ZEL_PIN(Device, userProperty, QStringList (Device::*)());
ZEL_PIN(Device, sysProperty, QStringList (Device::*)());
ZEL_PIN(Device, sendCMD, void (Device::*)(QByteArray));
ZEL_PIN(Device, setCorvoCloud, void (Device::*)(CorvoCloud *, QString));
ZEL_PIN(Device, startTask, void (Device::*)());
ZEL_PIN(Device, stopTask, void (Device::*)());
ZEL_PIN(Device, move, void (Device::*)(int, int));
ZEL_PIN(Device, icon, int (Device::*)());
ZEL_PIN(Device, setPlt, void (Device::*)(QString));
// The pointer type names no class because the function is static. Were buildDate turned into an
// ordinary member, its type would become QString (Device::*)() and the pin would fail.
ZEL_PIN(Device, buildDate, QString (*)());
// A signal is a member function like any other, so its address has a type that can be pinned. The
// spelling of its arguments is checked separately, in metaObjectMembers.
ZEL_PIN(Device, message, void (Device::*)(Device::ZelDeviceMessage, QString));
// Also false for an abstract class, so this fails as soon as an operation of the interface becomes
// pure virtual, as well as when a constructor stops being public.
static_assert(
    std::is_constructible_v<Device, QObject *> && std::is_default_constructible_v<Device>);
// initInstance hands out objects as Device pointers, and deleting a derived object through such a
// pointer is defined only with a virtual destructor.
static_assert(std::has_virtual_destructor_v<Device>);

// The common class: its overrides, the appended dispatcher and its public members.
static_assert(std::is_base_of_v<Device, Common>);
static_assert(
    std::is_constructible_v<Common, QObject *> && std::is_default_constructible_v<Common>);
// A pointer to an inherited member carries the base class in its type. If Common lost its own
// initInstance, &Common::initInstance would still compile but have the type Device *(Device::*)(),
// so these pins also prove that Common declares the operation itself.
ZEL_PIN(Common, initInstance, Device *(Common::*)());
ZEL_PIN(Common, setUSBPath, void (Common::*)(QString));
ZEL_PIN(Common, setIPAddress, void (Common::*)(QString));
ZEL_PIN(Common, connectDevice, bool (Common::*)());
ZEL_PIN(Common, property_ptr, Property *(Common::*)(const char *));
ZEL_PIN(Common, userProperty, QStringList (Common::*)());
// sendCMD has two overloads, so its bare address would be ambiguous; the macro's cast names the
// wanted one. The QByteArray form is declared by Device as well, while the ZelTextFrame form must
// take the last slot in virtualOrder.
ZEL_PIN_OVERLOAD(Common, sendCMD, void (Common::*)(QByteArray));
ZEL_PIN_OVERLOAD(Common, sendCMD, void (Common::*)(const ZelTextFrame &));
ZEL_PIN(Common, setCorvoCloud, void (Common::*)(CorvoCloud *, QString));
ZEL_PIN(Common, startTask, void (Common::*)());
ZEL_PIN(Common, stopTask, void (Common::*)());
ZEL_PIN(Common, move, void (Common::*)(int, int));
// The two decode_cmd overloads differ in more than their arguments: the tests below require the
// one-argument form to be virtual and the four-argument form, which can pass results back through
// its non-const references, not to be.
ZEL_PIN_OVERLOAD(Common, decode_cmd, void (Common::*)(QString));
ZEL_PIN_OVERLOAD(Common, decode_cmd, void (Common::*)(QString, QString &, int &, QString &));
ZEL_PIN(Common, connect_usb, void (Common::*)(QString));
ZEL_PIN(Common, connect_tcp, void (Common::*)(QString));
ZEL_PIN(Common, heartbeat_switch, void (Common::*)(bool));
ZEL_PIN(Common, send_cmd, void (Common::*)(QByteArray));
ZEL_PIN(Common, decode_buffer, void (Common::*)());
ZEL_PIN(Common, decode_task, void (Common::*)(QString));
// The ten operations from here to slot_websocket_text_received are also listed as text in
// metaObjectMembers. A changed argument has to be updated in both places.
ZEL_PIN(Common, slot_usb_write, void (Common::*)(QByteArray));
ZEL_PIN(Common, slot_usb_read, void (Common::*)(QByteArray));
ZEL_PIN(Common, slot_usb_status, void (Common::*)(int));
ZEL_PIN(Common, slot_tcp_socket_read, void (Common::*)());
ZEL_PIN(Common, slot_tcp_socket_state, void (Common::*)(QAbstractSocket::SocketState));
ZEL_PIN(Common, slot_device_timer, void (Common::*)());
ZEL_PIN(Common, slot_websocket_connected, void (Common::*)());
ZEL_PIN(Common, slot_websocket_disconnected, void (Common::*)());
ZEL_PIN(Common, slot_websocket_error, void (Common::*)(QAbstractSocket::SocketError));
ZEL_PIN(Common, slot_websocket_text_received, void (Common::*)(QString));
using Builder = void (Common::*)(Device *);
// init157 to work_area_437 share this one type. Each has its own pin so that a failed assertion
// names the operation concerned: the macro puts Class::member into the message.
ZEL_PIN(Common, init157, Builder);
ZEL_PIN(Common, feed_157, Builder);
ZEL_PIN(Common, sp1_157, Builder);
ZEL_PIN(Common, sp2_157, Builder);
ZEL_PIN(Common, camera_offset_157, Builder);
ZEL_PIN(Common, tool_space_157, Builder);
ZEL_PIN(Common, work_area_157, Builder);
ZEL_PIN(Common, scale_157, Builder);
ZEL_PIN(Common, move_157, Builder);
ZEL_PIN(Common, info_157, Builder);
ZEL_PIN(Common, init437, Builder);
ZEL_PIN(Common, info_437, Builder);
ZEL_PIN(Common, camera_offset_437, Builder);
ZEL_PIN(Common, scale_437, Builder);
ZEL_PIN(Common, work_area_437, Builder);
ZEL_PIN(Common, cloud_device_get, void (Common::*)(QJsonObject));
ZEL_PIN(Common, cloud_device_model_get, void (Common::*)(QJsonObject));
ZEL_PIN(Common, cloud_device_new, void (Common::*)(QJsonObject));
ZEL_PIN(Common, cloud_device_update, void (Common::*)(QJsonObject));
ZEL_PIN(Common, device_info_to_cloud, void (Common::*)());
ZEL_PIN(Common, device_task_record_to_cloud, void (Common::*)());
ZEL_PIN(Common, cloud_device_workrecord, void (Common::*)(QJsonObject));
ZEL_PIN(Common, connect_websocket, void (Common::*)());
ZEL_PIN(Common, device_task_to_cloud, void (Common::*)());
ZEL_PIN(Common, systemLanguage, void (Common::*)());

// The record: only value() and the lookup are const among the accessors; the codec's frames
// and pack are const operations.
static_assert(std::is_constructible_v<Property, QObject *>);
// QObject's copy constructor is deleted, and a copy constructor generated for a derived class
// would be deleted too, so this holds only while the record defines its own.
static_assert(std::is_constructible_v<Property, const Property &>);
// Default arguments and parameter names are not part of a function's type. Changing a default, or
// exchanging the meaning of two of the three neighbouring ints, therefore passes this pin and has
// to be caught elsewhere.
ZEL_PIN(Property, init,
        bool (Property::*)(QVariant, QString, QString, int, int, int, CMDType, QStringList));
ZEL_PIN(Property, value, const QVariant &(Property::*)() const);
ZEL_PIN(Property, setValue, void (Property::*)(const QVariant &));
ZEL_PIN(Property, label, QString (Property::*)());
ZEL_PIN(Property, uint, QString (Property::*)());
ZEL_PIN(Property, param, QStringList (Property::*)());
ZEL_PIN(Property, get_cmd_int, int (Property::*)());
ZEL_PIN(Property, set_cmd_int, int (Property::*)());
ZEL_PIN(Property, cmd_len, int (Property::*)());
ZEL_PIN(Property, cmd_type, CMDType (Property::*)());
ZEL_PIN(Property, ret_Status, void (Property::*)(int));
// Const here but not in Device and Common, whose property_ptr pins have no const. The qualifier is
// part of the pointer type, so neither form can drift towards the other unnoticed.
ZEL_PIN(Property, property_ptr, Property *(Property::*)(const char *) const);
ZEL_PIN(Property, get_cmd_bytes, QByteArray (Property::*)() const);
ZEL_PIN(Property, set_cmd_bytes, QByteArray (Property::*)() const);
ZEL_PIN_OVERLOAD(Property, set_decode, void (Property::*)(QString));
ZEL_PIN_OVERLOAD(Property, set_decode, void (Property::*)(QStringList));
ZEL_PIN(Property, pack, QByteArray (Property::*)(QString, QString) const);
ZEL_PIN(Property, create_ui_ctrl, void (Property::*)(QWidget *, QString, bool));
ZEL_PIN(Property, to_ui_ctrl, void (Property::*)());
ZEL_PIN(Property, from_ui_ctrl, void (Property::*)());
ZEL_PIN(Property, valueChanged, void (Property::*)());
ZEL_PIN(Property, retStatus, void (Property::*)(int));

// The platform layers.
static_assert(std::is_constructible_v<UsbOperate, QObject *>);
static_assert(std::has_virtual_destructor_v<UsbOperate>);
ZEL_PIN(UsbOperate, usbConnect, void (UsbOperate::*)(QString, UsbOperate::ConnectionMode, bool));
ZEL_PIN(UsbOperate, send, void (UsbOperate::*)(QString));
ZEL_PIN(UsbOperate, statusChanged, void (UsbOperate::*)(int));
ZEL_PIN(UsbOperate, readData, void (UsbOperate::*)(QByteArray));
ZEL_PIN(UsbOperate, writeData, void (UsbOperate::*)(QByteArray));
// An alias is not a type of its own, so the header may give this std::function another name as
// long as it stands for the same signature.
ZEL_PIN(CorvoCloud, customRequest,
        void (CorvoCloud::*)(const QString &, QByteArray, QJsonObject,
                             std::function<void(QNetworkReply *, bool)>));
ZEL_PIN(CorvoCloud, ws, QString (CorvoCloud::*)());
ZEL_PIN(CorvoCloud, url, QString (CorvoCloud::*)());

namespace {

// The vtable slot of a member function in the Itanium C++ ABI (x86-64): a pointer to a virtual
// member holds one plus the slot's byte offset, a pointer to any other member an address,
// which is even. -1 for a non-virtual member.
template<typename Member> qptrdiff vtableSlot(Member member)
{
    // A member pointer is two words in this ABI: the function part and an adjustment of the this
    // pointer. Only the first is used below. The size is checked when the template is
    // instantiated, so a QSKIP at run time does not bypass it.
    static_assert(sizeof(Member) == 2 * sizeof(qptrdiff));
    qptrdiff words[2];
    // Copying the bytes is the defined way to look into a member pointer; reading it through a
    // cast qptrdiff pointer would break the aliasing rules.
    std::memcpy(words, &member, sizeof words);
    if (!(words[0] & 1))
        return -1;
    // With 8-byte pointers a first word of 97 means byte offset 96 and so slot 12. The cast keeps
    // the division signed, as sizeof alone would turn it into an unsigned one.
    return (words[0] - 1) / qptrdiff(sizeof(void *));
}

// QObject's last virtual operation is protected; a subclass may name it.
struct LastQObjectVirtual : QObject
{
    // disconnectNotify is not overridden here, so the pointer still leads to QObject's own slot;
    // going through the subclass only satisfies the access check. virtualOrder counts on from this
    // number.
    static qptrdiff slot() { return vtableSlot(&LastQObjectVirtual::disconnectNotify); }
};

// Returns the signatures of one kind in meta-object order. Starting at methodOffset leaves out
// what base classes contribute, such as QObject's destroyed signal, so a comparison with the
// result fails on an added, removed or reordered member of the class itself.
QStringList ownMethods(const QMetaObject &meta, QMetaMethod::MethodType type)
{
    QStringList signatures;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == type)
            signatures << QString::fromLatin1(meta.method(i).methodSignature());
    }
    return signatures;
}

} // namespace

class tst_Contract : public QObject
{
    Q_OBJECT
private slots:
    void virtualOrder();
    void nonVirtualOperations();
    void metaObjectMembers();
};

// A built plugin calls a virtual operation by its slot number, not its name. An operation inserted
// in the middle would shift those after it, and an old plugin would then call the wrong one, so
// additions belong at the end.
void tst_Contract::virtualOrder()
{
#if !defined(__x86_64__)
    // Leaves the test at run time only; the code after it is still compiled.
    QSKIP("the vtable layout is read the x86-64 Itanium way");
#endif
    // Right after QObject's own virtual operations, in the declared order.
    const QList<qptrdiff> order{
        LastQObjectVirtual::slot(),
        vtableSlot(&Device::initInstance),
        vtableSlot(&Device::setUSBPath),
        vtableSlot(&Device::setIPAddress),
        vtableSlot(&Device::connectDevice),
        vtableSlot(&Device::property_ptr),
        vtableSlot(&Device::userProperty),
        vtableSlot(&Device::sysProperty),
        vtableSlot(&Device::sendCMD),
        vtableSlot(&Device::setCorvoCloud),
        vtableSlot(&Device::startTask),
        vtableSlot(&Device::stopTask),
        vtableSlot(&Device::move),
        vtableSlot(&Device::icon),
        vtableSlot(&Device::setPlt),
        vtableSlot(static_cast<void (Common::*)(QString)>(&Common::decode_cmd)),
        vtableSlot(static_cast<void (Common::*)(const ZelTextFrame &)>(&Common::sendCMD)),
    };
    // The first entry is the base for the comparisons below. A -1 would mean that it was not read
    // as virtual, and the loop would then count up from a meaningless number.
    QVERIFY(order.first() > 0);
    // Slots have to be consecutive. If disconnectNotify were in slot 11, initInstance would have
    // to be in 12, setPlt in 25, and the two operations Common appends in 26 and 27.
    for (int i = 1; i < order.size(); ++i)
        QCOMPARE(order.at(i), order.first() + i);
}

// A selection of operations that must stay out of the vtable. Making one virtual would leave its
// pinned type unchanged, because virtual is not part of a member pointer's type, so only this test
// notices.
void tst_Contract::nonVirtualOperations()
{
#if !defined(__x86_64__)
    QSKIP("the vtable layout is read the x86-64 Itanium way");
#endif
    const QList<qptrdiff> order{
        vtableSlot(static_cast<void (Common::*)(QString, QString &, int &, QString &)>(
            &Common::decode_cmd)),
        vtableSlot(&Common::send_cmd),
        vtableSlot(&Common::decode_buffer),
        vtableSlot(&Common::init157),
        vtableSlot(&Property::init),
        vtableSlot(&Property::property_ptr),
        vtableSlot(&Property::set_cmd_bytes),
        vtableSlot(static_cast<void (Property::*)(QStringList)>(&Property::set_decode)),
        vtableSlot(&Property::create_ui_ctrl),
        vtableSlot(&UsbOperate::send),
        vtableSlot(&CorvoCloud::customRequest),
    };
    // QCOMPARE wants both sides to have the same type, hence the explicit qptrdiff around -1.
    for (const qptrdiff slot : order)
        QCOMPARE(slot, qptrdiff(-1));
}

// Connections made by text find signals and slots through these strings at run time, where a
// mismatch does not stop the build.
void tst_Contract::metaObjectMembers()
{
    QCOMPARE(ownMethods(Device::staticMetaObject, QMetaMethod::Signal),
             QStringList{"message(ZelDeviceInterface::ZelDeviceMessage,QString)"});
    // The message signal that Common inherits is not listed, because ownMethods skips base class
    // members.
    QCOMPARE(ownMethods(Common::staticMetaObject, QMetaMethod::Signal), QStringList());
    QCOMPARE(
        ownMethods(Common::staticMetaObject, QMetaMethod::Slot),
        QStringList({"slot_usb_write(QByteArray)", "slot_usb_read(QByteArray)",
                     "slot_usb_status(int)", "slot_tcp_socket_read()",
                     "slot_tcp_socket_state(QAbstractSocket::SocketState)", "slot_device_timer()",
                     "slot_websocket_connected()", "slot_websocket_disconnected()",
                     "slot_websocket_error(QAbstractSocket::SocketError)",
                     "slot_websocket_text_received(QString)"}));
    QCOMPARE(ownMethods(Property::staticMetaObject, QMetaMethod::Signal),
             QStringList({"valueChanged()", "retStatus(int)"}));
    // An unknown name gives index -1 and with it an invalid QMetaProperty, which reports itself as
    // not readable. A removed property therefore fails the next check instead of being used.
    const QMetaProperty value
        = Property::staticMetaObject.property(Property::staticMetaObject.indexOfProperty("value"));
    QVERIFY(value.isReadable() && value.isWritable() && value.hasNotifySignal());
    QCOMPARE(value.notifySignal().name(), QByteArray("valueChanged"));
}

QTEST_MAIN(tst_Contract)
#include "tst_contract.moc"
