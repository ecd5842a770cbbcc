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
    <message>
        <source>Give tcp:HOST[:PORT] or usb:PATH</source>
        <translation>tcp:ホスト[:ポート] または usb:パス を指定してください</translation>
    </message>
    <message>
        <source>The USB device path is missing</source>
        <translation>USB デバイスのパスがありません</translation>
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
    <message numerus="yes">
        <source>%1 of %n copies</source>
        <translation>
            <numerusform>%1 / %n 部</numerusform>
        </translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>再開</translation>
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
        <translation>パラメータを読み込みました; 機器から読み込めないもの: %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>、</translation>
    </message>
    <message>
        <source>The machine cannot be asked for this value: the panel shows its own, not the machine&apos;s.</source>
        <translation>この値は機器から読み込めません: 表示されているのはパネル自身の値で、機器の値ではありません。</translation>
    </message>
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
    <message numerus="yes">
        <source>Finished %1: %2 of %n copies</source>
        <translation>
            <numerusform>%1 完了: %2 / %n 部</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The machine ended %1 after %2 of %n copies</source>
        <translation>
            <numerusform>機械が %1 を終了しました: %2 / %n 部</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Cutting %1: %2 of %n copies, %3 %</source>
        <translation>
            <numerusform>%1 をカット中: %2 / %n 部、%3 %</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The machine is cutting %1: %2 of %n copies, %3 %</source>
        <translation>
            <numerusform>機械が %1 をカット中: %2 / %n 部、%3 %</numerusform>
        </translation>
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
        <source>Nothing to write: no parameter was changed</source>
        <translation>書き込むものはありません。変更されたパラメータがありません</translation>
    </message>
    <message>
        <source>Writes the parameters changed since they were read</source>
        <translation>読み込み後に変更したパラメータを書き込みます</translation>
    </message>
    <message>
        <source>Connected over TCP</source>
        <translation>TCP で接続済み</translation>
    </message>
    <message>
        <source>TCP link down</source>
        <translation>TCP 接続が切れました</translation>
    </message>
    <message>
        <source>Connected over USB</source>
        <translation>USB で接続済み</translation>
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
        <source>Read all to show the machine&apos;s value</source>
        <translation>「すべて読み込み」で機械の値を表示します</translation>
    </message>
    <message>
        <source>%1.</source>
        <translation>%1。</translation>
    </message>
    <message>
        <source>The head would run past the edge of the machine&apos;s work area.</source>
        <translation>ヘッドが機械の作業範囲の端を越えて動きます。</translation>
    </message>
    <message>
        <source>Cut anyway</source>
        <translation>それでもカット</translation>
    </message>
    <message>
        <source>Not connected: the job was not sent</source>
        <translation>未接続: ジョブは送信されませんでした</translation>
    </message>
    <message>
        <source>The machine is busy with a job: the job was not sent</source>
        <translation>機械は別のジョブを処理中です: ジョブは送信されませんでした</translation>
    </message>
    <message>
        <source>%1; Cut anyway sends it all the same</source>
        <translation>%1。「それでもカット」で送信できます</translation>
    </message>
    <message>
        <source>Pause sent to the machine</source>
        <translation>機械に一時停止を送信しました</translation>
    </message>
    <message>
        <source>Resume sent to the machine</source>
        <translation>機械に再開を送信しました</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>切断</translation>
    </message>
    <message>
        <source>Disconnected from %1</source>
        <translation>%1 から切断しました</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>%1 に接続済み</translation>
    </message>
    <message>
        <source>Cannot connect to %1: %2</source>
        <translation>%1 に接続できません: %2</translation>
    </message>
    <message>
        <source>The parameters were not read: %1</source>
        <translation>パラメータを読み込めませんでした: %1</translation>
    </message>
    <message>
        <source>Writing parameters…</source>
        <translation>パラメータを書き込み中…</translation>
    </message>
    <message>
        <source>%1 written and read back</source>
        <translation>%1 を書き込み、読み戻しで確認しました</translation>
    </message>
    <message>
        <source>%1 written, not verifiable</source>
        <translation>%1 を書き込みました (確認できません)</translation>
    </message>
    <message>
        <source>%1 not taken: the machine holds %2</source>
        <translation>%1 は反映されませんでした: 機械の値は %2</translation>
    </message>
    <message>
        <source>%1 refused (status %2)</source>
        <translation>%1 は拒否されました (ステータス %2)</translation>
    </message>
    <message>
        <source>%1 sent, not confirmed by the machine</source>
        <translation>%1 を送信しましたが、機械の確認がありません</translation>
    </message>
    <message>
        <source>%1 not written</source>
        <translation>%1 は書き込まれていません</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Stopping %1…</source>
        <translation>%1 を停止中…</translation>
    </message>
    <message>
        <source>The link went down during %1; the machine may still be cutting</source>
        <translation>%1 の途中で接続が切れました。機械はまだカット中の可能性があります</translation>
    </message>
    <message>
        <source>%1 failed: %2</source>
        <translation>%1 は失敗しました: %2</translation>
    </message>
    <message>
        <source>Cut jobs (*.plt *.hpgl *.hgl *.svg);;HP-GL jobs (*.plt *.hpgl *.hgl);;SVG drawings (*.svg);;All files (*)</source>
        <translation>カットジョブ (*.plt *.hpgl *.hgl *.svg);;HP-GL ジョブ (*.plt *.hpgl *.hgl);;SVG 図面 (*.svg);;すべてのファイル (*)</translation>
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
        <source>%1 has nothing to cut: it draws no line and writes no label</source>
        <translation>%1 にはカットするものがありません: 線もラベルもありません</translation>
    </message>
    <message>
        <source>%1 is not a PLT job (%2)</source>
        <translation>%1 は PLT ジョブではありません (%2)</translation>
    </message>
    <message>
        <source>%1 holds characters that the link cannot carry unchanged</source>
        <translation>%1 には接続でそのまま送れない文字が含まれています</translation>
    </message>
    <message>
        <source>%1 does not fit the work area of %2 x %3 mm: it reaches %4</source>
        <translation>%1 は作業範囲 %2 x %3 mm に収まりません: %4</translation>
    </message>
    <message>
        <source>%1 mm beyond x</source>
        <translation>x 方向に %1 mm 超過</translation>
    </message>
    <message>
        <source>%1 mm below x 0</source>
        <translation>x 0 より %1 mm 手前</translation>
    </message>
    <message>
        <source>%1 mm beyond y</source>
        <translation>y 方向に %1 mm 超過</translation>
    </message>
    <message>
        <source>%1 mm below y 0</source>
        <translation>y 0 より %1 mm 手前</translation>
    </message>
    <message>
        <source>%1 cannot be cut: %2</source>
        <translation>%1 はカットできません: %2</translation>
    </message>
</context>
<context>
    <name>main</name>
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
    <message>
        <source>With --cut: cut the job even where it leaves the machine&apos;s work area.</source>
        <translation>--cut と共に: ジョブが機械の作業範囲を越えてもカットします。</translation>
    </message>
    <message>
        <source>stopped by %1</source>
        <translation>%1 により停止しました</translation>
    </message>
    <message>
        <source>Shows the parameters of a Zel cutter, reads and writes them, and cuts PLT files and SVG drawings.</source>
        <translation>Zel カッターのパラメータを表示・読み書きし、PLT ファイルと SVG 図面をカットします。</translation>
    </message>
    <message>
        <source>Once connected and read, cut &lt;file&gt;: a PLT job or an SVG drawing.</source>
        <translation>接続して読み込んだ後、&lt;file&gt; (PLT ジョブまたは SVG 図面) をカットします。</translation>
    </message>
    <message>
        <source>Copies to cut, from 1 to 9999 (1 when not given).</source>
        <translation>カットする部数、1 から 9999 (省略時は 1)。</translation>
    </message>
    <message>
        <source>--copies takes a number from 1 to 9999</source>
        <translation>--copies には 1 から 9999 までの数値を指定してください</translation>
    </message>
</context>
</TS>
