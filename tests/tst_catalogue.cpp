// SPDX-License-Identifier: LGPL-3.0-or-later
#include "testsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

using Builder = void (ZelCommonInterface::*)(ZelDeviceInterface *);
using Type = ZelDeviceInterface::ZelDeviceCMDType;

namespace {

// These names serve as translation contexts. Records made by the shared builders are looked up
// under Common, a model's own records under the model's class name, which is why Model and
// Model437 are also the class names expected of the plugins' devices.
const char *const Common = "ZelCommonInterface";
const char *const Model = "ZelKT9000View";
const char *const Model437 = "ZelFamily437Reference";

// The machine description each model shows as "DEVICE_MODEL_NAME", by translation context.
QString modelDescription(const char *context)
{
    // Compared by content, since modelComposition() passes the characters of a QByteArray and not
    // the Model437 pointer itself. Any context other than Model437 gets the first model's
    // description.
    const char *source
        = QByteArray(context) == Model437 ? "命令族437参考机型" : "主动转刀自送料平板机";
    return QCoreApplication::translate(context, source);
}

// The value a builder leaves is "now", checked against the time of the build.
const QVariant BuildTime = QVariant::fromValue(QDateTime());

// Splits "WORKAREA_X WORKAREA_Y" into a list of two keys. A group record holds such a list as its
// value, and the order of the keys counts in the comparison.
QVariant keys(const char *joined)
{
    return QString::fromLatin1(joined).split(QLatin1Char(' '));
}

// One parameter as a builder must leave it. label and unit are source texts; a translated
// unit is marked by unitContext. descriptor is compact JSON with untranslated option items;
// names are the record's own dynamic properties in order ("WIDGET" and members).
struct Expected
{
    // A name from builders(), or "model" and "model437" for the records a model adds by itself.
    // Those two have no entry in builders() and are checked through the plugins only.
    const char *builder;
    const char *key;
    const char *label;
    const char *unit;
    // When true, verifyRecord() translates the unit in the same context as the label. When false,
    // the unit must appear exactly as written here, as with "mm".
    bool translatedUnit;
    // The type counts as well as the content: 0, 0u and 0.0 are three different expectations.
    // Records set up with a plain int use 0, many machine settings use U0.
    QVariant value;
    // The code that reads the parameter from the machine and the code that writes it are separate,
    // and they may differ: "WORK_MODE" has 64 and 23 in init437 but 27 for both in init157.
    int get;
    int set;
    int length;
    Type type;
    // Null means the record must have no "WIDGET" property at all, which is a check of its own and
    // not a skipped one.
    const char *descriptor;
    // This order is the group's own and need not follow the registration order: "FEED" lists
    // FEED_SPEED before FAN_DELAY, while feed_157 registers them the other way round. The place of
    // "WIDGET" counts too; it comes last in "CAMERA_OFFSET" of family 437.
    const char *names;
};

const Type UnCMD = ZelDeviceInterface::UnCMD;
const Type CCMD = ZelDeviceInterface::CCMD;
const Type CMD = ZelDeviceInterface::CMD;
const Type NUM = ZelDeviceInterface::NUM;
const Type PLT = ZelDeviceInterface::PLT;
const Type PPLT = ZelDeviceInterface::PPLT;
const Type QRPLT = ZelDeviceInterface::QRPLT;

// These constants must stay above expectedRows. Objects in one source file are initialised in the
// order of their definition, and the rows copy the values.
const QVariant S = QVariant(QString(QLatin1String("")));
// Unsigned on purpose of the type check: a record holding a signed 0 does not match.
const QVariant U0 = QVariant(0u);
// An invalid variant, for records that have no value of their own, such as most groups and
// "GET_QRCODE".
const QVariant None = QVariant();
const QVariant Bytes = QVariant(QByteArray());
const QVariant Json = QVariant(QJsonObject());

// Within one builder the rows stand in registration order, because expectedKeys() reads them from
// top to bottom; moving a row changes what the tests demand. Keys repeat between builders
// ("STATUS" is in init157 and init437), so a row is identified by builder and key together.
const Expected expectedRows[] = {
    // init157
    {"init157", "STATUS", "状态", "", false, 0, 0, 0, 0, UnCMD, nullptr, ""},
    {"init157", "TCP_PORT", "端口", "", false, 9100, 0, 0, 0, UnCMD, nullptr, ""},
    {"init157", "CONNECT_MODE", "连接方式", "", false, S, 0, 0, 0, UnCMD, nullptr, ""},
    {"init157", "QRCODE_COPIES", "份数", "份", true, 1, 54, 54, 1, CCMD, nullptr, ""},
    {"init157", "QRCODE_FILE", "二维码文件", "", false, S, 55, 55, 1, CCMD, nullptr, ""},
    {"init157", "TASK_COPIES", "份数", "份", true, 1, 1, 1, 1, NUM, nullptr, ""},
    {"init157", "TASK_PLT", "plt", "", false, S, 1, 1, 1, PLT, nullptr, ""},
    {"init157", "TASK_STOP", "停止", "", false, 2, 125, 125, 1, CMD, nullptr, ""},
    {"init157", "TASK_PAUSE", "暂停", "", false, 0, 125, 125, 1, CMD, nullptr, ""},
    {"init157", "TASK_RESUME", "继续", "", false, 1, 125, 125, 1, CMD, nullptr, ""},
    {"init157", "QR_PLT", "QR PLT", "", false, S, 1, 1, 1, QRPLT, nullptr, ""},
    {"init157", "FLAG_POINT", "设原点", "", false, 1, 87, 87, 1, CMD, nullptr, ""},
    {"init157", "BACK_FLAG_POINT", "回原点", "", false, 1, 93, 93, 1, CMD, nullptr, ""},
    {"init157", "TASK_MODE", "任务模式", "", false, 0, 0, 0, 0, UnCMD, nullptr, ""},
    {"init157", "LAST_TIME", "", "", false, BuildTime, 0, 0, 0, UnCMD, nullptr, ""},
    {"init157", "HEARTBEAT", "心跳", "秒", true, 2, 1010, 1010, 1, CCMD, nullptr, ""},
    {"init157", "FILE_PREVIEW", "预览", "", false, Bytes, 0, 0, 0, UnCMD, nullptr, ""},
    {"init157", "TASK_FILE_INFO", "工作文件", "", false, Json, 0, 0, 0, UnCMD, nullptr, ""},
    {"init157", "WORK_MODE", "切割质量", "", false, U0, 27, 27, 1, CMD,
     R"({"widget":"QComboBox","option":"   速度优先;   平衡;   精度优先"})", "WIDGET"},
    {"init157", "PU_SPEED", "PU 速度", "", false, U0, 26, 26, 1, CMD,
     R"({"widget":"QSpinBox","max":700,"min":10})", "WIDGET"},
    {"init157", "DEVICE_CLOUD", "数据上传", "", false, Json, 0, 0, 0, UnCMD, nullptr, ""},
    // feed_157
    {"feed_157", "AUTO_FEED", "自动送料", "", false, U0, 134, 134, 1, CMD,
     R"({"widget":"QComboBox","option":"   关;   开"})", "WIDGET"},
    {"feed_157", "FEED_MODEL", "送料模式", "", false, U0, 133, 133, 1, CMD,
     R"({"widget":"QComboBox","option":"   同步送料;   异步送料"})", "WIDGET"},
    {"feed_157", "FEED_LENGTH", "送料距离", "mm", false, U0, 135, 135, 1, CMD,
     R"({"widget":"QSpinBox"})", "WIDGET"},
    {"feed_157", "FEED_CENTER", "横梁中心距离", "mm", false, U0, 136, 136, 1, CMD,
     R"({"widget":"QSpinBox"})", "WIDGET"},
    {"feed_157", "FAN_DELAY", "气泵延时", "ms", false, U0, 137, 137, 1, CMD,
     R"({"widget":"QSpinBox","max":10000,"min":0})", "WIDGET"},
    {"feed_157", "FEED_SPEED", "送料速度", "mm/s", false, U0, 138, 138, 1, CMD,
     R"({"widget":"QSpinBox"})", "WIDGET"},
    {"feed_157", "FEED", "送料", "", false, None, 0, 0, 0, UnCMD, R"({"widget":"QTabWidget"})",
     "WIDGET AUTO_FEED FEED_MODEL FEED_LENGTH FEED_CENTER FEED_SPEED FAN_DELAY"},
    // camera_offset_157
    {"camera_offset_157", "CAMERA_OFFSET_X", "x", "", false, U0, 11, 11, 3, CMD,
     R"({"widget":"QDoubleSpinBox","factor":0.005,"max":1000,"min":-1000})", "WIDGET"},
    {"camera_offset_157", "CAMERA_OFFSET_Y", "y", "", false, U0, 14, 14, 3, CMD,
     R"({"widget":"QDoubleSpinBox","factor":0.005,"max":1000,"min":-1000})", "WIDGET"},
    {"camera_offset_157", "CAMERA_OFFSET", "摄像头偏移", "(mm x mm)", false, None, 0, 0, 0, UnCMD,
     R"({"widget":"QGroupBox"})", "WIDGET CAMERA_OFFSET_X CAMERA_OFFSET_Y"},
    {"camera_offset_157", "FACTORY_SET", "出厂设置", "", false, 0, 0, 67, 1, CCMD, nullptr, ""},
    // tool_space_157
    {"tool_space_157", "TOOL_SPACE_X", "x", "", false, U0, 5, 5, 3, CMD,
     R"({"widget":"QDoubleSpinBox","factor":0.005,"max":1000,"min":-1000})", "WIDGET"},
    {"tool_space_157", "TOOL_SPACE_Y", "y", "", false, U0, 8, 8, 3, CMD,
     R"({"widget":"QDoubleSpinBox","factor":0.005,"max":1000,"min":-1000})", "WIDGET"},
    {"tool_space_157", "TOOL_SPACE", "工具偏移", "(mm x mm)", false, None, 0, 0, 0, UnCMD,
     R"({"widget":"QGroupBox"})", "WIDGET TOOL_SPACE_X TOOL_SPACE_Y"},
    // info_157
    {"info_157", "FIRMWARE", "固件版本", "", false, S, 0, 0, 1, CCMD, R"({"widget":"QLineEdit"})",
     "WIDGET"},
    {"info_157", "DEVICE_ID", "机器编号", "", false, S, 0, 44, 1, CCMD, R"({"widget":"QLineEdit"})",
     "WIDGET"},
    {"info_157", "PCB_ID", "PCB编号", "", false, S, 0, 46, 1, CCMD, R"({"widget":"QLineEdit"})",
     "WIDGET"},
    {"info_157", "PCB_VERSION", "PCB版本", "", false, S, 0, 48, 1, CCMD,
     R"({"widget":"QLineEdit"})", "WIDGET"},
    {"info_157", "DEVICE_CONFIG_NO", "配置号", "", false, S, 0, 0, 0, UnCMD,
     R"({"widget":"QLabel"})", "WIDGET"},
    {"info_157", "DEVICE_MODEL", "型号", "", false, QString(QLatin1String("Zel-RB3100View")), 0, 0,
     0, UnCMD, R"({"widget":"QLabel"})", "WIDGET"},
    {"info_157", "DEVICE_INFO", "机器信息", "", false,
     keys("DEVICE_MODEL DEVICE_ID PCB_ID PCB_VERSION FIRMWARE DEVICE_CONFIG_NO"), 2, 0, 1, CCMD,
     nullptr, "DEVICE_MODEL DEVICE_ID PCB_ID PCB_VERSION FIRMWARE DEVICE_CONFIG_NO"},
    // move_157
    {"move_157", "MOVE_X", "X 移动", "", false, 0, 82, 82, 1, CMD, nullptr, ""},
    {"move_157", "MOVE_Y", "Y 移动", "", false, 0, 83, 83, 1, CMD, nullptr, ""},
    // scale_157
    {"scale_157", "SCALE_X", "x", "", false, U0, 24, 24, 1, CMD,
     R"({"widget":"QLineEdit","factor":0.0001})", "WIDGET"},
    {"scale_157", "SCALE_Y", "y", "", false, U0, 25, 25, 1, CMD,
     R"({"widget":"QLineEdit","factor":0.0001})", "WIDGET"},
    {"scale_157", "SCALE", "缩放", "", false, None, 0, 0, 0, UnCMD, R"({"widget":"QGroupBox"})",
     "WIDGET SCALE_X SCALE_Y"},
    // work_area_157
    {"work_area_157", "WORKAREA_X", "x", "", false, U0, 28, 28, 1, CMD,
     R"({"widget":"QLineEdit","factor":0.5})", "WIDGET"},
    {"work_area_157", "WORKAREA_Y", "y", "", false, U0, 29, 29, 1, CMD,
     R"({"widget":"QLineEdit","factor":0.5})", "WIDGET"},
    {"work_area_157", "WORKAREA", "幅宽", "(mm x mm)", false, None, 0, 0, 0, UnCMD,
     R"({"widget":"QGroupBox"})", "WIDGET WORKAREA_X WORKAREA_Y"},
    // sp1_157
    {"sp1_157", "SP1_TOOL", "工具类型", "", false, U0, 128, 128, 1, CMD,
     R"({"widget":"QComboBox","option":"  拖刀;  转刀"})", "WIDGET"},
    {"sp1_157", "SP1_SPEED", "速度", "(mm/s)", false, U0, 1, 1, 1, CMD,
     R"({"widget":"QSpinBox","max":700,"min":10})", "WIDGET"},
    {"sp1_157", "SP1_PRESSURE", "压力", "(gf)", false, U0, 2, 2, 1, CMD,
     R"({"widget":"QSpinBox","max":1900,"min":0,"factor":3.1666666666666665})", "WIDGET"},
    {"sp1_157", "SP1_ANGLE", "转刀校准", "(°)", false, U0, 131, 131, 1, CMD,
     R"({"widget":"QSpinBox","max":360,"min":-360})", "WIDGET"},
    {"sp1_157", "SP1", "SP1", "", false, None, 0, 0, 0, UnCMD, R"({"widget":"QTabWidget"})",
     "WIDGET SP1_TOOL SP1_SPEED SP1_PRESSURE SP1_ANGLE"},
    // sp2_157
    {"sp2_157", "SP2_SPEED", "速度", "(mm/s)", false, U0, 3, 3, 1, CMD,
     R"({"widget":"QSpinBox","max":700,"min":10})", "WIDGET"},
    {"sp2_157", "SP2_PRESSURE", "压力", "(gf)", false, U0, 4, 4, 1, CMD,
     R"({"widget":"QSpinBox","max":1900,"min":0,"factor":3.1666666666666665})", "WIDGET"},
    {"sp2_157", "SP2_TOOL", "工具类型", "", false, U0, 129, 129, 1, CMD,
     R"({"widget":"QComboBox","option":"拖刀;转刀"})", "WIDGET"},
    {"sp2_157", "SP2_ANGLE", "转刀校准", "(°)", false, U0, 132, 132, 1, CMD,
     R"({"widget":"QSpinBox","max":360,"min":-360})", "WIDGET"},
    {"sp2_157", "SP2", "SP2", "", false, None, 0, 0, 0, UnCMD, R"({"widget":"QTabWidget"})",
     "WIDGET SP2_TOOL SP2_SPEED SP2_PRESSURE SP2_ANGLE"},
    // init437
    {"init437", "STATUS", "状态", "", false, 0, 0, 0, 0, UnCMD, nullptr, ""},
    {"init437", "DEVICE_STATUS", "电机状态", "", false, S, 4, 0, 1, CCMD, nullptr, ""},
    {"init437", "TCP_PORT", "端口", "", false, 9100, 0, 0, 0, UnCMD, nullptr, ""},
    {"init437", "FILE_PREVIEW", "预览", "", false, Bytes, 0, 0, 0, UnCMD, nullptr, ""},
    {"init437", "TASK_FILE_INFO", "工作文件", "", false, Json, 0, 0, 0, UnCMD, nullptr, ""},
    {"init437", "GET_QRCODE", "获取二维码", "", false, None, 11, 0, 1, CCMD, nullptr, ""},
    {"init437", "QRCODE_FILE", "二维码文件", "", false, S, 55, 55, 1, CCMD, nullptr, ""},
    {"init437", "TASK_COPIES", "份数", "份", true, 1, 30, 30, 1, CCMD, nullptr, ""},
    {"init437", "TASK_PPLT", "pplt", "", false, S, 0, 1, 1, PPLT, nullptr, ""},
    {"init437", "TASK_STOP", "停止", "", false, 2, 27, 27, 1, CCMD, nullptr, ""},
    {"init437", "TASK_PAUSE", "暂停", "", false, 0, 27, 27, 1, CCMD, nullptr, ""},
    {"init437", "TASK_RESUME", "继续", "", false, 1, 27, 27, 1, CCMD, nullptr, ""},
    {"init437", "TASK_MODE", "任务模式", "", false, 0, 32, 32, 1, CCMD, nullptr, ""},
    {"init437", "LAST_TIME", "", "", false, BuildTime, 0, 0, 0, UnCMD, nullptr, ""},
    {"init437", "CONNECT_MODE", "连接方式", "", false, S, 0, 0, 0, UnCMD, nullptr, ""},
    {"init437", "DEVICE_CLOUD", "数据上传", "", false, Json, 0, 0, 0, UnCMD, nullptr, ""},
    {"init437", "WORK_MODE", "切割质量", "", false, U0, 64, 23, 1, CCMD,
     R"({"widget":"QComboBox","option":"   速度优先;   平衡;   精度优先"})", "WIDGET"},
    // info_437
    {"info_437", "FIRMWARE", "固件版本", "", false, S, 51, 0, 1, CCMD, R"({"widget":"QLineEdit"})",
     "WIDGET"},
    {"info_437", "DEVICE_ID", "机器编号", "", false, S, 45, 44, 1, CCMD,
     R"({"widget":"QLineEdit"})", "WIDGET"},
    {"info_437", "PCB_ID", "PCB编号", "", false, S, 47, 46, 1, CCMD, R"({"widget":"QLineEdit"})",
     "WIDGET"},
    {"info_437", "PCB_VERSION", "PCB版本", "", false, S, 49, 48, 1, CCMD,
     R"({"widget":"QLineEdit"})", "WIDGET"},
    // camera_offset_437
    {"camera_offset_437", "CAMERA_OFFSET_X", "x", "", false, 0.0, 0, 0, 0, UnCMD,
     R"({"widget":"QDoubleSpinBox","max":1000.0,"min":-1000.0})", "WIDGET"},
    {"camera_offset_437", "CAMERA_OFFSET_Y", "y", "", false, 0.0, 0, 0, 0, UnCMD,
     R"({"widget":"QDoubleSpinBox","max":1000.0,"min":-1000.0})", "WIDGET"},
    {"camera_offset_437", "CAMERA_OFFSET", "摄像头偏移", "(mm x mm)", false,
     keys("CAMERA_OFFSET_X CAMERA_OFFSET_Y"), 16, 15, 1, CCMD, R"({"widget":"QGroupBox"})",
     "CAMERA_OFFSET_X CAMERA_OFFSET_Y WIDGET"},
    // scale_437
    {"scale_437", "SCALE_X", "x", "", false, 1.0, 61, 20, 1, CCMD,
     R"({"widget":"QDoubleSpinBox","max":200,"min":0})", "WIDGET"},
    {"scale_437", "SCALE_Y", "y", "", false, 1.0, 62, 21, 1, CCMD,
     R"({"widget":"QDoubleSpinBox","max":200,"min":0})", "WIDGET"},
    {"scale_437", "SCALE", "缩放", "", false, None, 0, 0, 0, UnCMD, R"({"widget":"QGroupBox"})",
     "WIDGET SCALE_X SCALE_Y"},
    // work_area_437
    {"work_area_437", "WORKAREA_X", "x", "", false, 0.0, 0, 0, 0, UnCMD,
     R"({"widget":"QDoubleSpinBox","max":10000,"min":10})", "WIDGET"},
    {"work_area_437", "WORKAREA_Y", "y", "", false, 0.0, 0, 0, 0, UnCMD,
     R"({"widget":"QDoubleSpinBox","max":10000,"min":10})", "WIDGET"},
    {"work_area_437", "WORKAREA", "幅宽", "(mm x mm)", false, keys("WORKAREA_X WORKAREA_Y"), 63, 22,
     1, CCMD, R"({"widget":"QGroupBox"})", "WIDGET WORKAREA_X WORKAREA_Y"},
    // The model's own records, after every family-157 builder.
    {"model", "DEVICE_MODEL_NAME", "名称", "", false, QString(), 0, 0, 0, UnCMD,
     R"({"widget":"QLabel"})", "WIDGET"},
    {"model", "BACK_CUT", "背切", "", false, U0, 140, 140, 1, CMD,
     R"({"widget":"QComboBox","option":"   关;   开"})", "WIDGET"},
    // The family-437 reference model's own records, after its builders.
    {"model437", "DEVICE_MODEL_NAME", "名称", "", false, QString(), 0, 0, 0, UnCMD,
     R"({"widget":"QLabel"})", "WIDGET"},
    {"model437", "DEVICE_INFO", "机器信息", "", false,
     keys("DEVICE_ID PCB_ID PCB_VERSION FIRMWARE"), 0, 0, 0, UnCMD, nullptr,
     "DEVICE_ID PCB_ID PCB_VERSION FIRMWARE"},
};

// Maps the names used in expectedRows to the member functions. A name missing here would yield a
// null member pointer from value(), and calling that is undefined, so each builder name in the
// table that does not begin with "model" needs an entry.
const QHash<QString, Builder> &builders()
{
    static const QHash<QString, Builder> table = {
        {"init157", &ZelCommonInterface::init157},
        {"feed_157", &ZelCommonInterface::feed_157},
        {"sp1_157", &ZelCommonInterface::sp1_157},
        {"sp2_157", &ZelCommonInterface::sp2_157},
        {"camera_offset_157", &ZelCommonInterface::camera_offset_157},
        {"tool_space_157", &ZelCommonInterface::tool_space_157},
        {"work_area_157", &ZelCommonInterface::work_area_157},
        {"scale_157", &ZelCommonInterface::scale_157},
        {"move_157", &ZelCommonInterface::move_157},
        {"info_157", &ZelCommonInterface::info_157},
        {"init437", &ZelCommonInterface::init437},
        {"info_437", &ZelCommonInterface::info_437},
        {"camera_offset_437", &ZelCommonInterface::camera_offset_437},
        {"scale_437", &ZelCommonInterface::scale_437},
        {"work_area_437", &ZelCommonInterface::work_area_437},
    };
    return table;
}

// The order in which each model composes a device object; its own records come last.
const QStringList modelBuilders
    = {"init157",   "feed_157",      "camera_offset_157", "tool_space_157", "info_157", "move_157",
       "scale_157", "work_area_157", "sp1_157",           "sp2_157",        "model"};
// The last name is no builder function. It selects the model's own rows, and its "model" prefix
// makes modelComposition() switch to the model's translation context.
const QStringList model437Builders
    = {"init437", "info_437", "camera_offset_437", "scale_437", "work_area_437", "model437"};

// The outer loop follows the given names, so the sequence of builders comes from the argument and
// only the order inside a builder comes from the table. For model437Builders the result starts
// with "STATUS" and ends with "DEVICE_MODEL_NAME" and "DEVICE_INFO". A name without rows adds
// nothing.
QStringList expectedKeys(const QStringList &builderNames)
{
    QStringList keys;
    for (const QString &builder : builderNames) {
        for (const Expected &row : expectedRows) {
            if (builder == QLatin1String(row.builder))
                keys.append(QString::fromLatin1(row.key));
        }
    }
    return keys;
}

// Records are registered as dynamic properties, and Qt lists those in the order they were first
// set. That makes this list the registration order the tests compare.
QStringList namesOf(const QObject *object)
{
    QStringList names;
    for (const QByteArray &name : object->dynamicPropertyNames())
        names.append(QString::fromLatin1(name));
    return names;
}

// Option items reach the descriptor translated one by one, in the given context.
QJsonObject expectedDescriptor(const char *json, const char *context)
{
    QJsonObject descriptor = QJsonDocument::fromJson(json).object();
    // Descriptors without options, such as a spin box with its limits, come back just as parsed.
    if (descriptor.contains(QLatin1String("option"))) {
        QStringList items;
        const QStringList sources = descriptor.value(QLatin1String("option")).toString().split(';');
        // The leading spaces belong to the source text. "   关;   开" is looked up as "   关" and "
        // 开", so trimming the items would miss their translations. Without a matching translation
        // the source text itself comes back.
        for (const QString &item : sources)
            items.append(QCoreApplication::translate(context, item.toUtf8().constData()));
        descriptor.insert(QLatin1String("option"), items.join(QLatin1Char(';')));
    }
    return descriptor;
}

// Returns a pointer into the static table, or null when no row fits; record() checks for that
// before using it.
const Expected *expectedRow(const QString &builder, const QString &key)
{
    for (const Expected &row : expectedRows) {
        if (builder == QLatin1String(row.builder) && key == QLatin1String(row.key))
            return &row;
    }
    return nullptr;
}

} // namespace

// Compares the records that device objects register with expectedRows. The first two tests run
// each shared builder alone on an empty ZelCommonInterface, one for the order of the keys and one
// for the content of each record. The later ones create devices through initInstance(), from the
// common class and from the model plugins, and check the whole composition with the same table and
// verifyRecord().
class tst_Catalogue : public QObject
{
    Q_OBJECT
private slots:
    void registrationOrder_data();
    void registrationOrder();
    void record_data();
    void record();
    void commonInstance();
    void modelComposition_data();
    void modelComposition();
    void modelDevicesAreIndependent();

private:
    // Checks one registered record of device against its expected row.
    void verifyRecord(ZelDeviceInterface *device, const Expected &row, const QDateTime &before,
                      const QDateTime &after, const char *context);
};

// One case per entry of builders(), so a builder added there is tested without further changes but
// needs its rows in expectedRows. The hash fixes no order for the cases, and none is needed, as
// each one starts with a new device.
void tst_Catalogue::registrationOrder_data()
{
    QTest::addColumn<QString>("builder");
    for (auto it = builders().cbegin(); it != builders().cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key();
}

void tst_Catalogue::registrationOrder()
{
    QFETCH(QString, builder);
    ZelCommonInterface device;
    (device.*builders().value(builder))(&device);
    // The whole lists are compared, so a missing, an additional or a swapped key fails.
    QCOMPARE(namesOf(&device), expectedKeys({builder}));

    // Each key holds its own record.
    QSet<ZelDeviceProperty *> records;
    for (const QString &key : namesOf(&device)) {
        ZelDeviceProperty *record = device.property_ptr(key.toLatin1().constData());
        QVERIFY2(record, qPrintable(key));
        records.insert(record);
    }
    // The set drops repeated pointers. feed_157 registers seven keys, so seven different records
    // are needed; two keys sharing one record would leave six.
    QCOMPARE(records.size(), namesOf(&device).size());
}

void tst_Catalogue::record_data()
{
    QTest::addColumn<QString>("builder");
    QTest::addColumn<QString>("key");
    for (const Expected &row : expectedRows) {
        // The prefix test leaves out "model" and "model437", whose rows cannot be produced by
        // calling a builder.
        if (!QByteArray(row.builder).startsWith("model"))
            QTest::addRow("%s %s", row.builder, row.key) << row.builder << row.key;
    }
}

void tst_Catalogue::record()
{
    QFETCH(QString, builder);
    QFETCH(QString, key);
    const Expected *row = expectedRow(builder, key);
    QVERIFY(row);

    ZelCommonInterface device;
    // The two times enclose the builder call, so that "LAST_TIME", which is set while building,
    // can be checked without knowing its exact value.
    const QDateTime before = QDateTime::currentDateTime();
    (device.*builders().value(builder))(&device);
    const QDateTime after = QDateTime::currentDateTime();
    verifyRecord(&device, *row, before, after, Common);
}

// A failing QVERIFY or QCOMPARE returns from this function only, not from the test that called it.
// A caller with more to do has to ask QTest::currentTestFailed(); record() need not, as this is
// its last step.
void tst_Catalogue::verifyRecord(ZelDeviceInterface *device, const Expected &row,
                                 const QDateTime &before, const QDateTime &after,
                                 const char *context)
{
    ZelDeviceProperty *record = device->property_ptr(row.key);
    QVERIFY(record);

    const QString label = *row.label ? QCoreApplication::translate(context, row.label) : QString();
    QCOMPARE(record->label(), label);
    // QString compares null and empty as equal, so the comparison above would accept a null label.
    // This line demands an empty but non-null one where there is no text.
    QVERIFY(!record->label().isNull());
    // Decoded as UTF-8 because units such as "(°)" are not plain ASCII.
    const QString unit = row.translatedUnit ? QCoreApplication::translate(context, row.unit)
                                            : QString::fromUtf8(row.unit);
    QCOMPARE(record->uint(), unit);
    QVERIFY(!record->uint().isNull());

    const QVariant &value = record->value();
    // The type of the row's value marks this case; the value itself is not compared. Both ends are
    // allowed, since a fast build can fall within one millisecond.
    if (row.value.userType() == QMetaType::QDateTime) {
        QCOMPARE(value.userType(), int(QMetaType::QDateTime));
        QVERIFY(value.toDateTime() >= before && value.toDateTime() <= after);
    } else if (QLatin1String(row.key) == QLatin1String("DEVICE_MODEL_NAME")) {
        // The expected text depends on the model, so it comes from modelDescription() and the
        // row's value is not used.
        QCOMPARE(value.userType(), int(QMetaType::QString));
        QCOMPARE(value.toString(), modelDescription(context));
    } else {
        // The type is compared first because QVariant converts between numeric types when
        // comparing: 0 and 0u would count as equal, and a changed type would go unnoticed.
        QCOMPARE(value.userType(), row.value.userType());
        QCOMPARE(value, row.value);
    }

    QCOMPARE(record->get_cmd_int(), row.get);
    QCOMPARE(record->set_cmd_int(), row.set);
    QCOMPARE(record->cmd_len(), row.length);
    QCOMPARE(record->cmd_type(), row.type);
    QVERIFY(record->param().isEmpty());

    if (row.descriptor) {
        // Checked before the content, since toJsonObject() turns a missing property into an empty
        // object and the failure would then hide its cause.
        QCOMPARE(record->property("WIDGET").userType(), int(QMetaType::QJsonObject));
        QCOMPARE(record->property("WIDGET").toJsonObject(),
                 expectedDescriptor(row.descriptor, context));
    } else {
        QVERIFY(!record->property("WIDGET").isValid());
    }

    // Members are the device's own records, registered again on the group.
    const QStringList names
        = *row.names ? QString::fromLatin1(row.names).split(QLatin1Char(' ')) : QStringList();
    QCOMPARE(namesOf(record), names);
    for (const QString &member : names) {
        // "WIDGET" holds the descriptor checked above, not a member record, so there is no pointer
        // to compare.
        if (member == QLatin1String("WIDGET"))
            continue;
        const QByteArray name = member.toLatin1();
        // Pointer identity matters: a value set on "SP1_SPEED" through the device must be the one
        // seen through the group "SP1". A copy with equal content fails here.
        QCOMPARE(record->property_ptr(name.constData()), device->property_ptr(name.constData()));
    }
}

void tst_Catalogue::commonInstance()
{
    ZelCommonInterface factory;
    // The new device belongs to the caller. It has to be a separate object with the init157
    // records, while the factory that made it registers none on itself.
    QScopedPointer<ZelDeviceInterface> device(factory.initInstance());
    QVERIFY(qobject_cast<ZelCommonInterface *>(device.data()));
    QVERIFY(device.data() != &factory);
    QCOMPARE(namesOf(device.data()), expectedKeys({"init157"}));
    QVERIFY(namesOf(&factory).isEmpty());
}

void tst_Catalogue::modelComposition_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QStringList>("builderNames");
    QTest::addColumn<QString>("modelName"); // "DEVICE_MODEL" as the model sets it; none if empty
    QTest::addColumn<QStringList>("user");
    QTest::addColumn<QStringList>("sys");

    QTest::newRow("Zel-KT9000View")
        << ZelTest::kt9000ViewPlugin << QByteArray(Model) << modelBuilders << "Zel-KT9000View"
        << QStringList{"WORK_MODE",     "PU_SPEED", "BACK_CUT", "TOOL_SPACE",
                       "CAMERA_OFFSET", "SP1",      "SP2",      "FEED"}
        << QStringList{"DEVICE_MODEL_NAME", "DEVICE_INFO", "FIRMWARE", "DEVICE_ID",       "PCB_ID",
                       "PCB_VERSION",       "WORKAREA",    "SCALE",    "DEVICE_CONFIG_NO"};
    // The empty model name says that this device must have no "DEVICE_MODEL" record, which fits
    // info_437, where no such row exists.
    QTest::newRow("family 437 reference")
        << ZelTest::family437Plugin << QByteArray(Model437) << model437Builders << QString()
        << QStringList{"WORK_MODE", "CAMERA_OFFSET"}
        << QStringList{"DEVICE_MODEL_NAME", "DEVICE_INFO", "FIRMWARE", "DEVICE_ID", "PCB_ID",
                       "PCB_VERSION",       "WORKAREA",    "SCALE"};
}

void tst_Catalogue::modelComposition()
{
    QFETCH(QString, plugin);
    QFETCH(QByteArray, className);
    QFETCH(QStringList, builderNames);
    QFETCH(QString, modelName);
    QFETCH(QStringList, user);
    QFETCH(QStringList, sys);
    ZelDeviceInterface *root = ZelTest::pluginRoot(plugin.toUtf8().constData());
    QVERIFY(root);
    // The builders run inside initInstance(), so the times for "LAST_TIME" are taken around that
    // call.
    const QDateTime before = QDateTime::currentDateTime();
    QScopedPointer<ZelDeviceInterface> device(root->initInstance());
    const QDateTime after = QDateTime::currentDateTime();
    QVERIFY(device);
    QCOMPARE(QByteArray(device->metaObject()->className()), className);
    QVERIFY(namesOf(root).isEmpty());

    QCOMPARE(namesOf(device.data()), expectedKeys(builderNames));
    for (const QString &builder : builderNames) {
        // Shared builders translate in the common context, also when a model calls them; only the
        // model's own rows use its class name as context.
        const bool model = builder.startsWith(QLatin1String("model"));
        for (const Expected &row : expectedRows) {
            // "DEVICE_MODEL" is left out because the model replaces its value: info_157 sets
            // "Zel-RB3100View", while the finished device must say "Zel-KT9000View". The name is
            // checked after the loops.
            if (builder != QLatin1String(row.builder)
                || QLatin1String(row.key) == QLatin1String("DEVICE_MODEL"))
                continue;
            verifyRecord(device.data(), row, before, after, model ? className.constData() : Common);
            // Stops at the first bad record and adds its key to the output, because verifyRecord()
            // by itself reports only the values that differ.
            if (QTest::currentTestFailed())
                QFAIL(row.key);
        }
    }
    const ZelDeviceProperty *model = device->property_ptr("DEVICE_MODEL");
    // Holds in both directions: the record must exist when a name is expected and must be absent
    // when none is.
    QCOMPARE(bool(model), !modelName.isEmpty());
    if (model) {
        QCOMPARE(model->value().userType(), int(QMetaType::QString));
        QCOMPARE(model->value().toString(), modelName);
    }

    QCOMPARE(device->userProperty(), user);
    QCOMPARE(device->sysProperty(), sys);
    // The root object has no records, as checked above, and still has to give the same two lists,
    // so a host can read them before it creates a device.
    QCOMPARE(root->userProperty(), device->userProperty());
    QCOMPARE(root->sysProperty(), device->sysProperty());
}

void tst_Catalogue::modelDevicesAreIndependent()
{
    ZelDeviceInterface *root = ZelTest::pluginRoot();
    QVERIFY(root);
    QScopedPointer<ZelDeviceInterface> first(root->initInstance());
    QScopedPointer<ZelDeviceInterface> second(root->initInstance());
    QVERIFY(first && second && first != second);
    // Writes to one device and reads both. The second must still hold the unsigned 0 from its
    // construction, which would fail if the two shared a record. The group "FEED" is compared by
    // pointer for the same reason.
    first->property_ptr("BACK_CUT")->setValue(1);
    QCOMPARE(first->property_ptr("BACK_CUT")->value().toInt(), 1);
    QCOMPARE(second->property_ptr("BACK_CUT")->value(), QVariant(0u));
    QVERIFY(first->property_ptr("FEED") != second->property_ptr("FEED"));
}

QTEST_MAIN(tst_Catalogue)
#include "tst_catalogue.moc"
