// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <ZelDevice/zeldeviceinterface.h>

#include <cstddef>
#include <initializer_list>

// One row of a catalogue table: everything a builder needs to create, describe and register
// one parameter record. The builders are static arrays of these rows, in registration order.
namespace ZelCatalogue {

// The initial value of a record, with its exact QVariant type.
struct Default
{
    enum Kind { None, Int, UInt, Double, String, Bytes, Json, Now, MemberKeys };
    Kind kind = None;
    double number = 0;
    const char *text = "";
};

constexpr Default none()
{
    return {Default::None, 0, ""};
}
constexpr Default intValue(int v)
{
    return {Default::Int, double(v), ""};
}
constexpr Default uintValue(unsigned v)
{
    return {Default::UInt, double(v), ""};
}
constexpr Default doubleValue(double v)
{
    return {Default::Double, v, ""};
}
constexpr Default text(const char *v = "")
{
    return {Default::String, 0, v};
}
constexpr Default emptyBytes()
{
    return {Default::Bytes, 0, ""};
}
constexpr Default emptyJson()
{
    return {Default::Json, 0, ""};
}
// The date and time at which the builder runs.
constexpr Default now()
{
    return {Default::Now, 0, ""};
}
// A command group's value: the list of its members' keys.
constexpr Default memberKeys()
{
    return {Default::MemberKeys, 0, ""};
}

// A unit text; only some units go through translation.
struct Unit
{
    const char *text = "";
    bool translated = false;
};

constexpr Unit plain(const char *v)
{
    return {v, false};
}
constexpr Unit translatedUnit(const char *v)
{
    return {v, true};
}

// A JSON number of the descriptor; the tables tell integers from doubles.
struct Number
{
    enum Kind { Absent, Integer, Real };
    Kind kind = Absent;
    double value = 0;
};

constexpr Number integer(int v)
{
    return {Number::Integer, double(v)};
}
constexpr Number real(double v)
{
    return {Number::Real, v};
}

// The widget descriptor ("WIDGET"); a row without a widget has no descriptor.
struct Editor
{
    constexpr Editor() = default;
    constexpr Editor(const char *widget, const char *option = nullptr, Number factor = {},
                     Number min = {}, Number max = {})
        : widget(widget), option(option), factor(factor), min(min), max(max)
    { }

    const char *widget = nullptr;
    // Source texts of the combo-box items, separated by ";"; each is translated alone.
    const char *option = nullptr;
    Number factor;
    Number min;
    Number max;
};

constexpr int MaxMembers = 6;

// Where a group record's "WIDGET" stands among its dynamic properties.
enum class WidgetOrder { BeforeMembers, AfterMembers };

struct Row
{
    constexpr Row(const char *key, const char *label, Unit unit, Default value, int getCode,
                  int setCode, int length, ZelDeviceInterface::ZelDeviceCMDType type,
                  Editor editor = {}, std::initializer_list<const char *> members = {},
                  WidgetOrder widgetOrder = WidgetOrder::BeforeMembers)
        : key(key)
        , label(label)
        , unit(unit)
        , value(value)
        , getCode(getCode)
        , setCode(setCode)
        , length(length)
        , type(type)
        , editor(editor)
        , widgetOrder(widgetOrder)
    {
        int i = 0;
        for (const char *member : members) {
            if (i < MaxMembers)
                this->members[i++] = member;
        }
    }

    const char *key;
    const char *label;
    Unit unit;
    Default value;
    int getCode;
    int setCode;
    int length;
    ZelDeviceInterface::ZelDeviceCMDType type;
    Editor editor;
    // A group's members in member order; each must be registered on the device already.
    const char *members[MaxMembers] = {};
    WidgetOrder widgetOrder;
};

// Creates, describes and registers the rows on device, in table order. Labels, translated
// units and option items are translated in the context "ZelCommonInterface".
void registerRows(ZelDeviceInterface *device, const Row *rows, std::size_t count);

template<std::size_t N> void registerRows(ZelDeviceInterface *device, const Row (&rows)[N])
{
    registerRows(device, rows, N);
}

} // namespace ZelCatalogue
