<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>DeviceAddress</name>
    <message>
        <source>Enter a host or a USB device path</source>
        <translation>ホストまたは USB デバイスのパスを入力してください</translation>
    </message>
    <message>
        <source>Missing ] after the IPv6 address</source>
        <translation>IPv6 アドレスの後に ] がありません</translation>
    </message>
    <message>
        <source>Unexpected text after the IPv6 address</source>
        <translation>IPv6 アドレスの後に余分な文字があります</translation>
    </message>
    <message>
        <source>The host is missing</source>
        <translation>ホストがありません</translation>
    </message>
    <message>
        <source>The port must be a number from 1 to 65535</source>
        <translation>ポートは 1 から 65535 までの数値にしてください</translation>
    </message>
</context>
<context>
    <name>DevicePlugin</name>
    <message>
        <source>cannot load the device plugin %1: there is no such file</source>
        <translation>デバイスプラグイン %1 を読み込めません: ファイルがありません</translation>
    </message>
    <message>
        <source>cannot load the device plugin %1: %2</source>
        <translation>デバイスプラグイン %1 を読み込めません: %2</translation>
    </message>
    <message>
        <source>%1 is a Qt plugin but not a Zel device plugin (no %2 interface)</source>
        <translation>%1 は Qt プラグインですが Zel デバイスプラグインではありません (%2 インターフェースがありません)</translation>
    </message>
    <message>
        <source>the plugin %1 made no device object</source>
        <translation>プラグイン %1 がデバイスオブジェクトを作成しませんでした</translation>
    </message>
</context>
<context>
    <name>JobBar</name>
    <message>
        <source>Copies</source>
        <translation>部数</translation>
    </message>
    <message>
        <source>Cut file…</source>
        <translation>ファイルをカット…</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>%1 of %2 copies</source>
        <translation>%1 / %2 部</translation>
    </message>
</context>
<context>
    <name>PanelWindow</name>
    <message>
        <source>Zel cutter panel</source>
        <translation>Zel カッターパネル</translation>
    </message>
    <message>
        <source>Job settings</source>
        <translation>ジョブ設定</translation>
    </message>
    <message>
        <source>Machine</source>
        <translation>機械</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>未接続</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>アドレス</translation>
    </message>
    <message>
        <source>host[:port] or /dev/usb/lp0</source>
        <translation>ホスト[:ポート] または /dev/usb/lp0</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>接続</translation>
    </message>
    <message>
        <source>Read all</source>
        <translation>すべて読み込み</translation>
    </message>
    <message>
        <source>Write all</source>
        <translation>すべて書き込み</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>%1 に接続中…</translation>
    </message>
    <message>
        <source>The device refused to connect</source>
        <translation>デバイスが接続を拒否しました</translation>
    </message>
    <message>
        <source>Reading parameters…</source>
        <translation>パラメータを読み込み中…</translation>
    </message>
    <message>
        <source>Parameters read</source>
        <translation>パラメータを読み込みました</translation>
    </message>
    <message>
        <source>The machine did not answer; read again</source>
        <translation>機械から応答がありません。もう一度読み込んでください</translation>
    </message>
    <message>
        <source>Cut file</source>
        <translation>カットするファイル</translation>
    </message>
    <message>
        <source>PLT jobs (*.plt);;All files (*)</source>
        <translation>PLT ジョブ (*.plt);;すべてのファイル (*)</translation>
    </message>
    <message>
        <source>Cutting %1, copies: %2</source>
        <translation>%1 をカット中、部数: %2</translation>
    </message>
    <message>
        <source>Stopped %1</source>
        <translation>%1 を停止しました</translation>
    </message>
    <message>
        <source>Stop sent to the machine</source>
        <translation>機械に停止を送信しました</translation>
    </message>
    <message>
        <source>QR code: %1</source>
        <translation>QR コード: %1</translation>
    </message>
    <message>
        <source>The link is down during the job; the machine may still be cutting</source>
        <translation>ジョブ中に接続が切れました。機械はまだカット中の可能性があります</translation>
    </message>
    <message>
        <source>Finished %1: %2 of %3 copies</source>
        <translation>%1 完了: %2 / %3 部</translation>
    </message>
    <message>
        <source>The machine ended %1 after %2 of %3 copies</source>
        <translation>機械が %1 を終了しました: %2 / %3 部</translation>
    </message>
    <message>
        <source>Cutting %1: %2 of %3 copies, %4 %</source>
        <translation>%1 をカット中: %2 / %3 部、%4 %</translation>
    </message>
    <message>
        <source>The machine is cutting %1: %2 of %3 copies, %4 %</source>
        <translation>機械が %1 をカット中: %2 / %3 部、%4 %</translation>
    </message>
    <message>
        <source>%1 (paused)</source>
        <translation>%1 (一時停止中)</translation>
    </message>
    <message>
        <source>Available after Read all</source>
        <translation>「すべて読み込み」の後に使えます</translation>
    </message>
    <message>
        <source>%1 ended here; the link is down, so the machine did not get the stop</source>
        <translation>%1 をここで終了しました。接続が切れているため、機械は停止を受け取っていません</translation>
    </message>
    <message>
        <source>Parameters written: %1</source>
        <translation>パラメータを書き込みました: %1 件</translation>
    </message>
    <message>
        <source>Nothing to write: no parameter was changed</source>
        <translation>書き込むものはありません。変更されたパラメータがありません</translation>
    </message>
    <message>
        <source>Writes the parameters changed since they were read</source>
        <translation>読み込み後に変更したパラメータを書き込みます</translation>
    </message>
    <message>
        <source>Connected over TCP</source>
        <translation>TCP で接続中</translation>
    </message>
    <message>
        <source>TCP link down</source>
        <translation>TCP 接続が切れました</translation>
    </message>
    <message>
        <source>Connected over USB</source>
        <translation>USB で接続中</translation>
    </message>
    <message>
        <source>USB error</source>
        <translation>USB エラー</translation>
    </message>
    <message>
        <source>USB link down</source>
        <translation>USB 接続が切れました</translation>
    </message>
    <message>
        <source>The machine has not answered for 30 s</source>
        <translation>機械から 30 秒間応答がありません</translation>
    </message>
    <message>
        <source>Read all to show the machine's value</source>
        <translation>「すべて読み込み」で機械の値を表示します</translation>
    </message>
</context>
<context>
    <name>PltFile</name>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 を読み込めません: %2</translation>
    </message>
    <message>
        <source>%1 is larger than %2 MiB</source>
        <translation>%1 は %2 MiB を超えています</translation>
    </message>
    <message>
        <source>%1 is empty</source>
        <translation>%1 は空です</translation>
    </message>
    <message>
        <source>%1 is not a PLT job (%2)</source>
        <translation>%1 は PLT ジョブではありません (%2)</translation>
    </message>
    <message>
        <source>%1 holds characters that the link cannot carry unchanged</source>
        <translation>%1 には接続でそのまま送れない文字が含まれています</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>Shows the parameters of a Zel cutter, reads and writes them, and cuts PLT files.</source>
        <translation>Zel カッターのパラメータを表示・読み書きし、PLT ファイルをカットします。</translation>
    </message>
    <message>
        <source>Load the device plugin from &lt;path&gt;.</source>
        <translation>&lt;path&gt; からデバイスプラグインを読み込みます。</translation>
    </message>
    <message>
        <source>Render the window to the PNG &lt;file&gt; and exit.</source>
        <translation>ウィンドウを PNG &lt;file&gt; に描画して終了します。</translation>
    </message>
    <message>
        <source>cannot write the screenshot %1</source>
        <translation>スクリーンショット %1 を書き込めません</translation>
    </message>
    <message>
        <source>Connect to &lt;address&gt; (host[:port] or a device path) and read every parameter.</source>
        <translation>&lt;address&gt; (ホスト[:ポート] またはデバイスのパス) に接続し、すべてのパラメータを読み込みます。</translation>
    </message>
    <message>
        <source>Once connected and read, cut the PLT &lt;file&gt;.</source>
        <translation>接続して読み込んだ後、PLT &lt;file&gt; をカットします。</translation>
    </message>
    <message>
        <source>--cut needs --connect</source>
        <translation>--cut には --connect が必要です</translation>
    </message>
    <message>
        <source>no display to show the window on: set DISPLAY, or use --screenshot</source>
        <translation>ウィンドウを表示するディスプレイがありません: DISPLAY を設定するか、--screenshot を使ってください</translation>
    </message>
    <message>
        <source>the panel did not get there in time</source>
        <translation>時間内にその状態になりませんでした</translation>
    </message>
    <message>
        <source>the machine did not answer</source>
        <translation>機械から応答がありません</translation>
    </message>
</context>
</TS>
