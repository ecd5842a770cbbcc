<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DeviceAddress</name>
    <message>
        <source>Enter a host or a USB device path</source>
        <translation>请输入主机或 USB 设备路径</translation>
    </message>
    <message>
        <source>Missing ] after the IPv6 address</source>
        <translation>IPv6 地址后缺少 ]</translation>
    </message>
    <message>
        <source>Unexpected text after the IPv6 address</source>
        <translation>IPv6 地址后有多余的文字</translation>
    </message>
    <message>
        <source>The host is missing</source>
        <translation>缺少主机</translation>
    </message>
    <message>
        <source>The port must be a number from 1 to 65535</source>
        <translation>端口必须是 1 到 65535 之间的数字</translation>
    </message>
    <message>
        <source>Give tcp:HOST[:PORT] or usb:PATH</source>
        <translation>请给出 tcp:主机[:端口] 或 usb:路径</translation>
    </message>
    <message>
        <source>The USB device path is missing</source>
        <translation>缺少 USB 设备路径</translation>
    </message>
</context>
<context>
    <name>DevicePlugin</name>
    <message>
        <source>cannot load the device plugin %1: there is no such file</source>
        <translation>无法加载设备插件 %1: 文件不存在</translation>
    </message>
    <message>
        <source>cannot load the device plugin %1: %2</source>
        <translation>无法加载设备插件 %1: %2</translation>
    </message>
    <message>
        <source>%1 is a Qt plugin but not a Zel device plugin (no %2 interface)</source>
        <translation>%1 是 Qt 插件, 但不是 Zel 设备插件 (没有 %2 接口)</translation>
    </message>
    <message>
        <source>the plugin %1 made no device object</source>
        <translation>插件 %1 没有创建设备对象</translation>
    </message>
</context>
<context>
    <name>JobBar</name>
    <message>
        <source>Copies</source>
        <translation>份数</translation>
    </message>
    <message>
        <source>Cut file…</source>
        <translation>切割文件…</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message numerus="yes">
        <source>%1 of %n copies</source>
        <translation>
            <numerusform>%1 / %n 份</numerusform>
        </translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>%1 × %2 mm</source>
        <translation>%1 × %2 mm</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>PanelWindow</name>
    <message>
        <source>Parameters read; the machine cannot be asked for %1</source>
        <translation>参数已读取; 无法从机器读取: %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>The machine cannot be asked for this value: the panel shows its own, not the machine&apos;s.</source>
        <translation>无法从机器读取此值: 显示的是面板自己的值, 不是机器中的值。</translation>
    </message>
    <message>
        <source>Zel cutter panel</source>
        <translation>Zel 切割机面板</translation>
    </message>
    <message>
        <source>Job settings</source>
        <translation>作业设置</translation>
    </message>
    <message>
        <source>Machine</source>
        <translation>机器</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>host[:port] or /dev/usb/lp0</source>
        <translation>主机[:端口] 或 /dev/usb/lp0</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Read all</source>
        <translation>全部读取</translation>
    </message>
    <message>
        <source>Write all</source>
        <translation>全部写入</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>正在连接 %1…</translation>
    </message>
    <message>
        <source>Reading parameters…</source>
        <translation>正在读取参数…</translation>
    </message>
    <message>
        <source>Parameters read</source>
        <translation>参数已读取</translation>
    </message>
    <message>
        <source>The machine did not answer; read again</source>
        <translation>机器没有应答, 请重新读取</translation>
    </message>
    <message>
        <source>Cut file</source>
        <translation>切割文件</translation>
    </message>
    <message>
        <source>Cutting %1, copies: %2</source>
        <translation>正在切割 %1, 份数: %2</translation>
    </message>
    <message>
        <source>Stopped %1</source>
        <translation>已停止 %1</translation>
    </message>
    <message>
        <source>Stop sent to the machine</source>
        <translation>已向机器发送停止</translation>
    </message>
    <message>
        <source>QR code: %1</source>
        <translation>二维码: %1</translation>
    </message>
    <message numerus="yes">
        <source>Finished %1: %2 of %n copies</source>
        <translation>
            <numerusform>%1 已完成: %2 / %n 份</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The machine ended %1 after %2 of %n copies</source>
        <translation>
            <numerusform>机器结束了 %1: %2 / %n 份</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Cutting %1: %2 of %n copies, %3 %</source>
        <translation>
            <numerusform>正在切割 %1: %2 / %n 份, %3 %</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The machine is cutting %1: %2 of %n copies, %3 %</source>
        <translation>
            <numerusform>机器正在切割 %1: %2 / %n 份, %3 %</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (paused)</source>
        <translation>%1 (已暂停)</translation>
    </message>
    <message>
        <source>Available after Read all</source>
        <translation>“全部读取”后可用</translation>
    </message>
    <message>
        <source>Nothing to write: no parameter was changed</source>
        <translation>无需写入: 没有修改任何参数</translation>
    </message>
    <message>
        <source>Writes the parameters changed since they were read</source>
        <translation>写入读取后修改过的参数</translation>
    </message>
    <message>
        <source>Connected over TCP</source>
        <translation>已通过 TCP 连接</translation>
    </message>
    <message>
        <source>TCP link down</source>
        <translation>TCP 连接已断开</translation>
    </message>
    <message>
        <source>Connected over USB</source>
        <translation>已通过 USB 连接</translation>
    </message>
    <message>
        <source>USB error</source>
        <translation>USB 错误</translation>
    </message>
    <message>
        <source>USB link down</source>
        <translation>USB 连接已断开</translation>
    </message>
    <message>
        <source>The machine has not answered for 30 s</source>
        <translation>机器已 30 秒没有应答</translation>
    </message>
    <message>
        <source>Read all to show the machine&apos;s value</source>
        <translation>“全部读取”以显示机器的值</translation>
    </message>
    <message>
        <source>%1.</source>
        <translation>%1。</translation>
    </message>
    <message>
        <source>The head would run past the edge of the machine&apos;s work area.</source>
        <translation>刀头会超出机器工作区域的边缘。</translation>
    </message>
    <message>
        <source>Cut anyway</source>
        <translation>仍然切割</translation>
    </message>
    <message>
        <source>Not connected: the job was not sent</source>
        <translation>未连接: 作业没有发送</translation>
    </message>
    <message>
        <source>The machine is busy with a job: the job was not sent</source>
        <translation>机器正忙于一个作业: 作业没有发送</translation>
    </message>
    <message>
        <source>%1; Cut anyway sends it all the same</source>
        <translation>%1; “仍然切割”照样发送</translation>
    </message>
    <message>
        <source>Pause sent to the machine</source>
        <translation>已向机器发送暂停</translation>
    </message>
    <message>
        <source>Resume sent to the machine</source>
        <translation>已向机器发送继续</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Disconnected from %1</source>
        <translation>已与 %1 断开</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>已连接到 %1</translation>
    </message>
    <message>
        <source>Cannot connect to %1: %2</source>
        <translation>无法连接到 %1: %2</translation>
    </message>
    <message>
        <source>The parameters were not read: %1</source>
        <translation>参数没有读取: %1</translation>
    </message>
    <message>
        <source>Writing parameters…</source>
        <translation>正在写入参数…</translation>
    </message>
    <message>
        <source>%1 written and read back</source>
        <translation>%1 已写入并读回确认</translation>
    </message>
    <message>
        <source>%1 written, not verifiable</source>
        <translation>%1 已写入, 无法确认</translation>
    </message>
    <message>
        <source>%1 not taken: the machine holds %2</source>
        <translation>%1 未被采用: 机器的值为 %2</translation>
    </message>
    <message>
        <source>%1 refused (status %2)</source>
        <translation>%1 被拒绝 (状态 %2)</translation>
    </message>
    <message>
        <source>%1 sent, not confirmed by the machine</source>
        <translation>%1 已发送，机器未确认</translation>
    </message>
    <message>
        <source>%1 not written</source>
        <translation>%1 未写入</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Stopping %1…</source>
        <translation>正在停止 %1…</translation>
    </message>
    <message>
        <source>The link went down during %1; the machine may still be cutting</source>
        <translation>%1 进行中连接已断开, 机器可能仍在切割</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 失败: %2</translation>
    </message>
    <message>
        <source>Cut jobs (*.plt *.hpgl *.hgl *.svg);;HP-GL jobs (*.plt *.hpgl *.hgl);;SVG drawings (*.svg);;All files (*)</source>
        <translation>切割作业 (*.plt *.hpgl *.hgl *.svg);;HP-GL 作业 (*.plt *.hpgl *.hgl);;SVG 图形 (*.svg);;所有文件 (*)</translation>
    </message>
</context>
<context>
    <name>PltFile</name>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>无法读取 %1: %2</translation>
    </message>
    <message>
        <source>%1 is larger than %2 MiB</source>
        <translation>%1 大于 %2 MiB</translation>
    </message>
    <message>
        <source>%1 is empty</source>
        <translation>%1 为空</translation>
    </message>
    <message>
        <source>%1 has nothing to cut: it draws no line and writes no label</source>
        <translation>%1 没有可切割的内容：既没有线条，也没有标签</translation>
    </message>
    <message>
        <source>%1 is not a PLT job (%2)</source>
        <translation>%1 不是 PLT 作业 (%2)</translation>
    </message>
    <message>
        <source>%1 holds characters that the link cannot carry unchanged</source>
        <translation>%1 含有连接无法原样传送的字符</translation>
    </message>
    <message>
        <source>%1 does not fit the work area of %2 x %3 mm: it reaches %4</source>
        <translation>%1 超出 %2 x %3 mm 的工作区域: %4</translation>
    </message>
    <message>
        <source>%1 mm beyond x</source>
        <translation>x 方向超出 %1 mm</translation>
    </message>
    <message>
        <source>%1 mm below x 0</source>
        <translation>低于 x 0 达 %1 mm</translation>
    </message>
    <message>
        <source>%1 mm beyond y</source>
        <translation>y 方向超出 %1 mm</translation>
    </message>
    <message>
        <source>%1 mm below y 0</source>
        <translation>低于 y 0 达 %1 mm</translation>
    </message>
    <message>
        <source>%1 cannot be cut: %2</source>
        <translation>%1 无法切割: %2</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Load the device plugin from &lt;path&gt;.</source>
        <translation>从 &lt;path&gt; 加载设备插件。</translation>
    </message>
    <message>
        <source>Render the window to the PNG &lt;file&gt; and exit.</source>
        <translation>将窗口绘制到 PNG &lt;file&gt; 后退出。</translation>
    </message>
    <message>
        <source>cannot write the screenshot %1</source>
        <translation>无法写入截图 %1</translation>
    </message>
    <message>
        <source>Connect to &lt;address&gt; (host[:port] or a device path) and read every parameter.</source>
        <translation>连接到 &lt;address&gt; (主机[:端口] 或设备路径) 并读取所有参数。</translation>
    </message>
    <message>
        <source>--cut needs --connect</source>
        <translation>--cut 需要 --connect</translation>
    </message>
    <message>
        <source>no display to show the window on: set DISPLAY, or use --screenshot</source>
        <translation>没有可显示窗口的显示器: 请设置 DISPLAY 或使用 --screenshot</translation>
    </message>
    <message>
        <source>the panel did not get there in time</source>
        <translation>面板没有及时到达该状态</translation>
    </message>
    <message>
        <source>the machine did not answer</source>
        <translation>机器没有应答</translation>
    </message>
    <message>
        <source>With --cut: cut the job even where it leaves the machine&apos;s work area.</source>
        <translation>与 --cut 一起: 即使作业超出机器的工作区域也切割。</translation>
    </message>
    <message>
        <source>stopped by %1</source>
        <translation>已被 %1 停止</translation>
    </message>
    <message>
        <source>Shows the parameters of a Zel cutter, reads and writes them, and cuts PLT files and SVG drawings.</source>
        <translation>显示 Zel 切割机的参数, 读写参数, 并切割 PLT 文件和 SVG 图形。</translation>
    </message>
    <message>
        <source>Once connected and read, cut &lt;file&gt;: a PLT job or an SVG drawing.</source>
        <translation>连接并读取后, 切割 &lt;file&gt;: PLT 作业或 SVG 图形。</translation>
    </message>
    <message>
        <source>Copies to cut, from 1 to 9999 (1 when not given).</source>
        <translation>切割份数, 1 到 9999 (默认 1)。</translation>
    </message>
    <message>
        <source>--copies takes a number from 1 to 9999</source>
        <translation>--copies 需要 1 到 9999 之间的数字</translation>
    </message>
</context>
</TS>
