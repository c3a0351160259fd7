<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_TW">
<context>
    <name>BackendClient</name>
    <message>
        <source>找不到後端，請選「選擇後端資料夾…」：%1 沒有 .venv/bin/activate</source>
        <translation>No backend: choose “Choose backend folder…” (%1 has no .venv/bin/activate)</translation>
    </message>
    <message>
        <source>找不到 lumapad-mac-client（.venv/bin 與 PATH 都沒有）：%1</source>
        <translation>lumapad-mac-client not found (not in .venv/bin, not on PATH): %1</translation>
    </message>
</context>
<context>
    <name>BackendFolder</name>
    <message>
        <source>選擇後端資料夾</source>
        <translation>Choose the backend folder</translation>
    </message>
    <message>
        <source>選擇</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>這不是後端資料夾</source>
        <translation>This is not a backend folder</translation>
    </message>
    <message>
        <source>%1 裡沒有 .venv/bin/activate。後端資料夾裡要有它的 Python 虛擬環境 .venv，以及裝在裡面的 lumapad-mac-client；請選擇後端儲存庫的資料夾。</source>
        <translation>%1 has no .venv/bin/activate. A backend folder holds the backend&apos;s Python virtual environment .venv, with lumapad-mac-client installed in it; choose the folder of the backend&apos;s repository.</translation>
    </message>
    <message>
        <source>找不到 lumapad-mac-client</source>
        <translation>lumapad-mac-client not found</translation>
    </message>
    <message>
        <source>%1 的 .venv/bin 裡和 PATH 上都沒有 lumapad-mac-client（也沒有舊名 tavrel-mac-client）。請先在這個資料夾的 .venv 裡安裝後端，再選擇一次。</source>
        <translation>Neither %1/.venv/bin nor PATH has lumapad-mac-client (nor its old name tavrel-mac-client). Install the backend in this folder&apos;s .venv first, then choose it again.</translation>
    </message>
    <message>
        <source>Lumapad 現在使用 %1 的後端；之後啟動時也會使用這個資料夾。</source>
        <translation>Lumapad now works with the backend in %1, and will use this folder when it starts again.</translation>
    </message>
    <message>
        <source>開機自動啟動的項目也已改用這個資料夾。</source>
        <translation>The start-at-login entry uses this folder now too.</translation>
    </message>
    <message>
        <source>已選擇後端資料夾</source>
        <translation>Backend folder chosen</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>顯示這份說明後結束</source>
        <translation>show this help and exit</translation>
    </message>
    <message>
        <source>顯示版本與授權後結束</source>
        <translation>show the version and license and exit</translation>
    </message>
    <message>
        <source>用法：%1 [選項]
</source>
        <translation>Usage: %1 [options]
</translation>
    </message>
    <message>
        <source>在系統匣顯示並維持 Lumapad 行動橋接的連線：定時檢查後端，網路變動時
重新連線，編輯 .env 的連線設定，並顯示手機配對 QR。

</source>
        <translation>Shows the Lumapad mobile bridge in the system tray and keeps it connected: checks
the backend regularly, reconnects when the network changes, edits the connection
settings in .env and shows the phone pairing QR code.

</translation>
    </message>
    <message>
        <source>選項：
</source>
        <translation>Options:
</translation>
    </message>
    <message>
        <source>無法辨識的選項「%1」</source>
        <translation>unrecognized option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>選項「%1」不接受值</source>
        <translation>option &apos;%1&apos; doesn&apos;t take a value</translation>
    </message>
    <message>
        <source>選項「%1」需要一個值</source>
        <translation>option &apos;%1&apos; needs a value</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>請執行「%1 --help」查看說明。
</source>
        <translation>Run &apos;%1 --help&apos; for help.
</translation>
    </message>
    <message>
        <source>多餘的參數「%1」</source>
        <translation>unexpected argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>授權：MIT 授權條款 &lt;https://opensource.org/licenses/MIT&gt;
這是自由軟體：您可以自由修改與散布。在法律允許的範圍內，不提供任何擔保。
</source>
        <translation>License: MIT License &lt;https://opensource.org/licenses/MIT&gt;
This is free software: you are free to change and redistribute it. There is NO WARRANTY, to the extent permitted by law.
</translation>
    </message>
    <message>
        <source>
Qt 的標準選項（例如 -platform xcb、-display :1）交由 Qt 處理。

不帶選項執行時，程式在系統匣中啟動；每位使用者同時只執行一份。

環境變數：
  LUMAPAD_REPO_PATH  後端儲存庫的資料夾。未設定時，程式位於某個 dist 資料夾中
                     就用它的上一層，否則用上次找到後端（.venv/bin/activate）
                     或在菜單「選擇後端資料夾…」選擇的資料夾，再否則用目前的
                     工作目錄。開機自動啟動的項目會以這個變數帶上資料夾。

詳見 man LumapadMenuClient。
</source>
        <translation>
Qt&apos;s standard options (such as -platform xcb or -display :1) are left to Qt.

Without options the program starts in the system tray; each user runs one copy
at a time.

Environment:
  LUMAPAD_REPO_PATH  the backend repository&apos;s folder. When it is not set: the
                     folder above the program&apos;s dist folder if it lies in one,
                     else the folder where the backend (.venv/bin/activate) was
                     last found or that was chosen with “Choose backend
                     folder…” in the menu, else the working directory. The
                     start-at-login entry passes the folder in this variable.

See man LumapadMenuClient.
</translation>
    </message>
</context>
<context>
    <name>CommandRunner</name>
    <message>
        <source>…（輸出過長，以下省略）</source>
        <translation>… (output too long; the rest is left out)</translation>
    </message>
</context>
<context>
    <name>ConnectionLampState</name>
    <message>
        <source>已連線</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>檢查中</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>異常</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>ConnectionMode</name>
    <message>
        <source>已切換到官方 ChatGPT 模式</source>
        <translation>Switched to official ChatGPT mode</translation>
    </message>
    <message>
        <source>已切換到 Lumapad 自托管模式</source>
        <translation>Switched to Lumapad self-hosted mode</translation>
    </message>
    <message>
        <source>已切換連接模式</source>
        <translation>Connection mode switched</translation>
    </message>
    <message>
        <source>未找到 Codex App</source>
        <translation>Codex App not found</translation>
    </message>
    <message>
        <source>官方 ChatGPT 連接說明</source>
        <translation>Official ChatGPT connection guide</translation>
    </message>
    <message>
        <source>目前模式：官方 ChatGPT。

菜單欄會重點協助你保持電腦醒著、打開 Codex App、檢查 ChatGPT Remote Ready。Lumapad 自托管服務不會被自動關閉；需要停止時可手動關停連線。</source>
        <translation>Current mode: official ChatGPT.

Lumapad now focuses on keeping the computer awake, opening the Codex App and checking ChatGPT Remote Ready. The Lumapad self-hosted services keep running; stop the connection by hand when you need to.</translation>
    </message>
    <message>
        <source>目前模式：Lumapad 自托管。

菜單欄會重點協助你維持本機服務、desktop bridge、VPS tunnel、配對 QR 和手機 App Token。</source>
        <translation>Current mode: Lumapad self-hosted.

Lumapad now focuses on keeping up the local service, the desktop bridge, the VPS tunnel, the pairing QR code and the phone app token.</translation>
    </message>
    <message>
        <source>官方 ChatGPT 手機連接流程：

1. 確認這台電腦已安裝並登入最新版 Codex App。
2. 保持電腦醒著、在線，並讓 Codex App 持續運行。
3. 在 Codex App 側邊欄選「Set up Codex mobile」。
4. 用手機掃描 Codex App 顯示的 QR code。
5. 在 ChatGPT App 內確認同一個帳號和 workspace，完成連接。

Lumapad 自托管路徑仍然使用 VPS Relay、本機服務和手機 App Token。兩條路徑可以並行使用：普通遠程控制用官方 ChatGPT App；需要自托管、私有 Relay 或獨立交付時用 Lumapad。</source>
        <translation>Connecting a phone with the official ChatGPT app:

1. Make sure the latest Codex App is installed on this computer and you are signed in.
2. Keep the computer awake and online, and keep the Codex App running.
3. In the Codex App&apos;s sidebar, choose “Set up Codex mobile”.
4. Scan the QR code that the Codex App shows with your phone.
5. In the ChatGPT app, confirm the same account and workspace to finish connecting.

The Lumapad self-hosted path still uses the VPS relay, the local service and the phone app token. The two paths can be used side by side: the official ChatGPT app for everyday remote control, Lumapad when you need self-hosting, a private relay or a separate delivery.</translation>
    </message>
    <message>
        <source>請先安裝最新版 Codex App：應用程式選單裡沒有 Codex 的桌面項目，PATH 上也沒有 codex-app。官方 ChatGPT 手機遠程連接需要這台電腦上運行 Codex App，不能只靠 CLI 或 IDE 啟動。</source>
        <translation>Install the latest Codex App first: the applications menu has no desktop entry for Codex, and PATH has no codex-app. Remote access from the official ChatGPT app on a phone needs the Codex App running on this computer; the CLI or an IDE alone is not enough.</translation>
    </message>
</context>
<context>
    <name>ConnectionNotice</name>
    <message>
        <source>Lumapad 連線異常</source>
        <translation>Lumapad connection problem</translation>
    </message>
    <message>
        <source>查看完整診斷</source>
        <translation>Show full diagnostics</translation>
    </message>
    <message>
        <source>Lumapad 恢復連線</source>
        <translation>Lumapad connection restored</translation>
    </message>
    <message>
        <source>已開啟連線異常通知</source>
        <translation>Connection notices turned on</translation>
    </message>
    <message>
        <source>之後背景服務連續兩次檢查都異常時，Lumapad 會發出一則通知；恢復連線時再通知一次。</source>
        <translation>From now on, Lumapad posts a notification when the background services fail two checks in a row, and another one when the connection is back.</translation>
    </message>
    <message>
        <source>已關閉連線異常通知</source>
        <translation>Connection notices turned off</translation>
    </message>
    <message>
        <source>之後背景服務異常或恢復時不再通知；連線狀態仍會顯示在菜單中。</source>
        <translation>Lumapad no longer posts a notification when the background services fail or recover; the menu still shows the connection status.</translation>
    </message>
</context>
<context>
    <name>DescriptorLimit</name>
    <message>
        <source>Lumapad 需要至少 %1 個檔案描述元，目前的上限只有 %2（ulimit -n）；請提高上限後再啟動。</source>
        <translation>Lumapad needs at least %1 file descriptors, but the limit is %2 (ulimit -n). Raise the limit and start it again.</translation>
    </message>
</context>
<context>
    <name>EnvStore</name>
    <message>
        <source>無法讀取 %1：%2，未寫入任何變更。</source>
        <translation>Can&apos;t read %1: %2. Nothing was changed.</translation>
    </message>
    <message>
        <source>這不是一般檔案（例如具名管道、裝置或資料夾）</source>
        <translation>it is not a regular file (it is a named pipe, a device or a folder, for example)</translation>
    </message>
    <message>
        <source>檔案大於 16 MB，不是設定檔</source>
        <translation>the file is larger than 16 MB, so it is not a settings file</translation>
    </message>
    <message>
        <source>無法保存設定：鍵名「%1」無效，未寫入任何變更。</source>
        <translation>Can&apos;t save the settings: the key name “%1” is not valid. Nothing was changed.</translation>
    </message>
    <message>
        <source>無法保存 %1：值含有換行字元，未寫入任何變更。</source>
        <translation>Can&apos;t save %1: the value contains a line break. Nothing was changed.</translation>
    </message>
    <message>
        <source>無法保存 %1：值含有無效的字元，未寫入任何變更。</source>
        <translation>Can&apos;t save %1: the value contains an invalid character. Nothing was changed.</translation>
    </message>
    <message>
        <source>無法保存 %1：這是連結，它指向的 %2 不存在，未寫入任何變更。</source>
        <translation>Can&apos;t save %1: it is a link to %2, which does not exist. Nothing was changed.</translation>
    </message>
    <message>
        <source>無法讀取 %1：檔案不是有效的 UTF-8 文字，未寫入任何變更。</source>
        <translation>Can&apos;t read %1: the file is not valid UTF-8 text. Nothing was changed.</translation>
    </message>
    <message>
        <source>無法寫入 %1：%2。原有的檔案沒有變更。</source>
        <translation>Can&apos;t write %1: %2. The existing file was not changed.</translation>
    </message>
</context>
<context>
    <name>Feedback</name>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>KeepAwake</name>
    <message>
        <source>保持喚醒已開啟</source>
        <translation>Keep awake is on</translation>
    </message>
    <message>
        <source>保持喚醒已關閉</source>
        <translation>Keep awake is off</translation>
    </message>
    <message>
        <source>已開啟保持喚醒</source>
        <translation>Keep awake turned on</translation>
    </message>
    <message>
        <source>已關閉保持喚醒</source>
        <translation>Keep awake turned off</translation>
    </message>
    <message>
        <source>Lumapad 讓電腦保持醒著，以維持手機橋接連線</source>
        <translation>Lumapad keeps the computer awake for the mobile bridge</translation>
    </message>
    <message>
        <source>自動連線開啟期間，Lumapad 會請求系統防止閒置睡眠與螢幕睡眠，讓手機端更容易保持連線。</source>
        <translation>While automatic connection is on, Lumapad asks the system to prevent idle sleep and screen sleep, so that the phone stays connected more easily.</translation>
    </message>
    <message>
        <source>已釋放防睡眠請求；電腦會回到系統原本的睡眠策略。</source>
        <translation>The request to stay awake was released; the computer goes back to its usual sleep settings.</translation>
    </message>
</context>
<context>
    <name>LaunchAtLogin</name>
    <message>
        <source>無法建立資料夾 %1：%2</source>
        <translation>Can&apos;t create the folder %1: %2</translation>
    </message>
    <message>
        <source>無法寫入 %1：%2</source>
        <translation>Can&apos;t write %1: %2</translation>
    </message>
    <message>
        <source>已保存開機自動啟動設定，會在下次登入或重開機後生效。</source>
        <translation>Start at login is saved; it takes effect the next time you log in or restart.</translation>
    </message>
    <message>
        <source>已關閉開機自動啟動；目前這個菜單欄應用會繼續執行，直到你手動退出。</source>
        <translation>Start at login is off. Lumapad keeps running until you quit it.</translation>
    </message>
    <message>
        <source>已關閉開機自動啟動</source>
        <translation>Start at login turned off</translation>
    </message>
    <message>
        <source>已開啟開機自動啟動</source>
        <translation>Start at login turned on</translation>
    </message>
    <message>
        <source>之後重開電腦，Lumapad 菜單欄不會自動載入。</source>
        <translation>Lumapad won&apos;t start by itself the next time you restart the computer.</translation>
    </message>
    <message>
        <source>之後重開電腦，Lumapad 菜單欄會自動載入。</source>
        <translation>Lumapad will start by itself the next time you restart the computer.</translation>
    </message>
</context>
<context>
    <name>LinuxDesktop</name>
    <message>
        <source>Lumapad 已在執行</source>
        <translation>Lumapad is already running</translation>
    </message>
    <message>
        <source>Lumapad 菜單欄已經在系統匣中執行，不會再開啟第二個。</source>
        <translation>Lumapad is already running in the system tray; a second copy won&apos;t open.</translation>
    </message>
    <message>
        <source>無法建立確保只執行一個 Lumapad 的鎖定檔（%1），Lumapad 沒有啟動。</source>
        <translation>Can&apos;t create the lock file that keeps Lumapad to one copy (%1). Lumapad did not start.</translation>
    </message>
    <message>
        <source>Lumapad 無法啟動</source>
        <translation>Lumapad can&apos;t start</translation>
    </message>
    <message>
        <source>Lumapad：%1</source>
        <translation>Lumapad: %1</translation>
    </message>
    <message>
        <source>好</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>LiveSession</name>
    <message>
        <source>目前專案</source>
        <translation>Current project</translation>
    </message>
    <message>
        <source>尚未取得</source>
        <translation>Not known yet</translation>
    </message>
</context>
<context>
    <name>LiveSessionSnapshot</name>
    <message>
        <source>未配置</source>
        <translation>Not configured</translation>
    </message>
</context>
<context>
    <name>NetworkReaction</name>
    <message>
        <source>未知網路</source>
        <translation>Unknown network</translation>
    </message>
    <message>
        <source>網路未連線</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>Wi-Fi 已連線</source>
        <translation>Wi-Fi connected</translation>
    </message>
    <message>
        <source>有線網路已連線</source>
        <translation>Wired network connected</translation>
    </message>
    <message>
        <source>行動網路已連線</source>
        <translation>Mobile network connected</translation>
    </message>
    <message>
        <source>網路已連線</source>
        <translation>Network connected</translation>
    </message>
    <message>
        <source>Lumapad 網路已變更</source>
        <translation>Lumapad: network changed</translation>
    </message>
    <message>
        <source>已自動嘗試重新連接本地服務與反向隧道。</source>
        <translation>Lumapad tried to reconnect the local service and the reverse tunnel.</translation>
    </message>
    <message>
        <source>查看完整診斷</source>
        <translation>Show full diagnostics</translation>
    </message>
    <message>
        <source>目前已停用自動重連；需要時請手動點選「立即重新檢查連線」。</source>
        <translation>Automatic reconnection is off; choose “Check connection now” when you need it.</translation>
    </message>
    <message>
        <source>立即重新檢查連線</source>
        <translation>Check connection now</translation>
    </message>
</context>
<context>
    <name>PairingFlow</name>
    <message>
        <source>無法生成配對 QR</source>
        <translation>Can&apos;t make the pairing QR code</translation>
    </message>
    <message>
        <source>請先在 .env 設定 LUMAPAD_APP_API_TOKEN，然後重新整理連線。</source>
        <translation>Set LUMAPAD_APP_API_TOKEN in .env first, then refresh the connection.</translation>
    </message>
    <message>
        <source>QR 圖片生成失敗，請稍後再試。</source>
        <translation>The QR image could not be made. Please try again later.</translation>
    </message>
    <message>
        <source>手機配對 QR</source>
        <translation>Phone pairing QR code</translation>
    </message>
    <message>
        <source>用 iPhone 系統相機掃描，下方 Lumapad 會自動填入 API URL 與 Token。</source>
        <translation>Scan it with the iPhone&apos;s Camera app: Lumapad on the phone fills in the API URL and token by itself.</translation>
    </message>
    <message>
        <source>API URL：%1</source>
        <translation>API URL: %1</translation>
    </message>
    <message>
        <source>配對 QR 碼：連線到 %1</source>
        <translation>Pairing QR code: connects to %1</translation>
    </message>
</context>
<context>
    <name>PrivateFolder</name>
    <message>
        <source>這不是資料夾（可能是連結）</source>
        <translation>not a folder (it may be a link)</translation>
    </message>
    <message>
        <source>資料夾屬於另一個使用者</source>
        <translation>the folder belongs to another user</translation>
    </message>
    <message>
        <source>沒有 XDG_RUNTIME_DIR，也沒有 HOME</source>
        <translation>neither XDG_RUNTIME_DIR nor HOME is set</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>其他使用者可以更改這個資料夾</source>
        <translation>other users can change this folder</translation>
    </message>
</context>
<context>
    <name>Reconnect</name>
    <message>
        <source>正在重新連線…</source>
        <translation>Reconnecting…</translation>
    </message>
    <message>
        <source>刷新連線</source>
        <translation>Refresh connection</translation>
    </message>
</context>
<context>
    <name>RestartQuit</name>
    <message>
        <source>重新啟動失敗</source>
        <translation>Restart failed</translation>
    </message>
    <message>
        <source>無法重新打開 Lumapad 菜單欄：%1</source>
        <translation>Lumapad could not be opened again: %1</translation>
    </message>
</context>
<context>
    <name>RuntimeDiagnostics</name>
    <message>
        <source>尚未檢查</source>
        <translation>not checked yet</translation>
    </message>
    <message>
        <source>需檢查 %1</source>
        <translation>needs attention: %1</translation>
    </message>
    <message>
        <source>Codex：%1</source>
        <translation>Codex: %1</translation>
    </message>
    <message>
        <source>Remote Control：%1</source>
        <translation>Remote Control: %1</translation>
    </message>
    <message>
        <source>Codex App：%1</source>
        <translation>Codex App: %1</translation>
    </message>
    <message>
        <source>ChatGPT Remote：%1</source>
        <translation>ChatGPT Remote: %1</translation>
    </message>
    <message>
        <source>目前狀態</source>
        <translation>Current status</translation>
    </message>
    <message>
        <source>Codex 診斷已更新</source>
        <translation>Codex diagnostics updated</translation>
    </message>
    <message>
        <source>Codex 版本與 Remote Control</source>
        <translation>Codex version and Remote Control</translation>
    </message>
    <message>
        <source>未安裝</source>
        <translation>not installed</translation>
    </message>
    <message>
        <source>OK 已安裝：%1</source>
        <translation>OK installed: %1</translation>
    </message>
    <message>
        <source>%1（停止前）</source>
        <translation>%1 (before the stop)</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Lumapad 連線與桌面設定</source>
        <translation>Lumapad connection and desktop settings</translation>
    </message>
    <message>
        <source>保存並刷新</source>
        <translation>Save and refresh</translation>
    </message>
    <message>
        <source>打開 .env</source>
        <translation>Open .env</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>手機端 API Token</source>
        <translation>Phone API token</translation>
    </message>
    <message>
        <source>手機配對</source>
        <translation>Phone pairing</translation>
    </message>
    <message>
        <source>顯示手機配對 QR</source>
        <translation>Show phone pairing QR code</translation>
    </message>
    <message>
        <source>連線</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>手機連線 API URL</source>
        <translation>Phone API URL</translation>
    </message>
    <message>
        <source>手機 App Token</source>
        <translation>Phone app token</translation>
    </message>
    <message>
        <source>專案</source>
        <translation>Projects</translation>
    </message>
    <message>
        <source>專案根目錄</source>
        <translation>Project root folder</translation>
    </message>
    <message>
        <source>專案根目錄用來限定手機端可瀏覽、讀取和展示的項目範圍。手機端新增項目只輸入名稱時，也會放到這個根目錄下。建議設為存放客戶項目的上層資料夾，例如 ~/APPtest 或你的工作區根目錄。</source>
        <translation>The project root limits which projects the phone can browse, read and show. A project the phone adds by name alone goes into this folder too. Choose the folder that holds your client projects, such as ~/APPtest, or the root of your workspace.</translation>
    </message>
    <message>
        <source>語音輸入</source>
        <translation>Voice input</translation>
    </message>
    <message>
        <source>OPENAI_API_KEY 只用在手機端的語音轉文字。桌面 Codex 會話的模型、推理級別與權限仍以桌面端目前設定為準。</source>
        <translation>OPENAI_API_KEY is used only for speech-to-text on the phone. The model, reasoning level and permissions of Codex sessions on the desktop still follow the desktop&apos;s current settings.</translation>
    </message>
    <message>
        <source>設定已保存並開始重新檢查</source>
        <translation>Settings saved; checking the connection again</translation>
    </message>
    <message>
        <source>設定保存失敗</source>
        <translation>Settings not saved</translation>
    </message>
    <message>
        <source>這裡調整的是手機連線入口、電腦本機服務以及預設工作目錄。保存後會自動重新檢查連線。</source>
        <translation>Set where the phone connects, this computer&apos;s local service and the default working folder. Saving checks the connection again.</translation>
    </message>
    <message>
        <source>電腦本機服務 Token</source>
        <translation>Token of this computer&apos;s local service</translation>
    </message>
    <message>
        <source>第一次把手機接到這台電腦時，先在菜單欄顯示配對 QR，再用 iPhone 系統相機掃描即可自動帶入連線資訊。</source>
        <translation>To pair a phone with this computer, show the pairing QR code and scan it with the iPhone&apos;s Camera app; the connection details fill in by themselves.</translation>
    </message>
    <message>
        <source>電腦本機 Token</source>
        <translation>Local service token</translation>
    </message>
    <message>
        <source>建議分開管理兩個 Token：手機 App 用 LUMAPAD_APP_API_TOKEN；電腦本機服務用 LUMAPAD_MAC_SERVICE_TOKEN。</source>
        <translation>Keep the two tokens apart: LUMAPAD_APP_API_TOKEN for the phone app, LUMAPAD_MAC_SERVICE_TOKEN for this computer&apos;s local service.</translation>
    </message>
</context>
<context>
    <name>ShellRunner</name>
    <message>
        <source>沒有輸出。</source>
        <translation>No output.</translation>
    </message>
    <message>
        <source>命令逾時，已停止等待。</source>
        <translation>The command timed out; Lumapad stopped waiting for it.</translation>
    </message>
</context>
<context>
    <name>SingleInstance</name>
    <message>
        <source>鎖定檔屬於另一個使用者</source>
        <translation>the lock file belongs to another user</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>找不到家目錄（HOME 未設定）</source>
        <translation>no home folder (HOME is not set)</translation>
    </message>
    <message>
        <source>這個資料夾所在的檔案系統不支援檔案鎖定（%1）</source>
        <translation>the file system of this folder does not support file locks (%1)</translation>
    </message>
    <message>
        <source>請把環境變數 HOME 設為你的家目錄，再啟動 Lumapad。</source>
        <translation>Set the environment variable HOME to your home folder, then start Lumapad again.</translation>
    </message>
    <message>
        <source>請確認你的家目錄 %1 可以寫入（沒有以唯讀方式掛載，也還有空間），或把 HOME 設為你自己可以寫入的家目錄，再啟動 Lumapad。</source>
        <translation>Make sure your home folder %1 can be written to (not mounted read-only, not full), or set HOME to a home folder you can write to, then start Lumapad again.</translation>
    </message>
    <message>
        <source>請把 %1 換成一般的資料夾（不能是連結或檔案），再啟動 Lumapad。</source>
        <translation>Replace %1 with a plain folder (not a link or a file), then start Lumapad again.</translation>
    </message>
    <message>
        <source>請刪除 %1（若它屬於另一個使用者，需要系統管理員權限），Lumapad 下次啟動時會自己重新建立。</source>
        <translation>Remove %1 (if it belongs to another user, this needs an administrator); Lumapad makes it again at its next start.</translation>
    </message>
    <message>
        <source>請讓 %1 屬於你，並取消其他使用者的寫入權限（例如由系統管理員執行 chown 與 chmod go-w），再啟動 Lumapad。</source>
        <translation>Make %1 yours and take away other users&apos; write access (an administrator can use chown and chmod go-w), then start Lumapad again.</translation>
    </message>
    <message>
        <source>請讓家目錄所在的檔案系統支援檔案鎖定（NFS：啟用它的鎖定服務，或以 nolock 選項掛載），再啟動 Lumapad。</source>
        <translation>Give the file system of your home folder file locks (NFS: run its lock service, or mount it with the nolock option), then start Lumapad again.</translation>
    </message>
</context>
<context>
    <name>StatusButton</name>
    <message>
        <source>正在檢查狀態…</source>
        <translation>Checking status…</translation>
    </message>
    <message>
        <source>Lumapad 找不到系統匣</source>
        <translation>Lumapad can&apos;t find a system tray</translation>
    </message>
    <message>
        <source>這個桌面目前沒有系統匣，Lumapad 圖示暫時無法顯示；啟用系統匣（例如 GNOME 的 AppIndicator 擴充功能）後會自動出現。</source>
        <translation>This desktop has no system tray right now, so the Lumapad icon can&apos;t be shown. It appears by itself once a tray is turned on (for example GNOME&apos;s AppIndicator extension).</translation>
    </message>
</context>
<context>
    <name>StatusMenu</name>
    <message>
        <source>官方 ChatGPT</source>
        <translation>Official ChatGPT</translation>
    </message>
    <message>
        <source>Lumapad 自托管</source>
        <translation>Lumapad self-hosted</translation>
    </message>
    <message>
        <source>%1 連線狀態：%2</source>
        <translation>%1 Status: %2</translation>
    </message>
    <message>
        <source>連接模式：%1</source>
        <translation>Mode: %1</translation>
    </message>
    <message>
        <source>同步專案：%1</source>
        <translation>Synced project: %1</translation>
    </message>
    <message>
        <source>同步會話：%1</source>
        <translation>Synced thread: %1</translation>
    </message>
    <message>
        <source>目前網路：%1</source>
        <translation>Network: %1</translation>
    </message>
    <message>
        <source>保持喚醒：已開啟</source>
        <translation>Keep awake: on</translation>
    </message>
    <message>
        <source>保持喚醒：已關閉</source>
        <translation>Keep awake: off</translation>
    </message>
    <message>
        <source>連線與常駐</source>
        <translation>Connection and startup</translation>
    </message>
    <message>
        <source>開機自動啟動菜單欄</source>
        <translation>Start at login</translation>
    </message>
    <message>
        <source>自動維持連線</source>
        <translation>Stay connected automatically</translation>
    </message>
    <message>
        <source>使用 Lumapad 自托管模式</source>
        <translation>Use Lumapad self-hosted mode</translation>
    </message>
    <message>
        <source>使用官方 ChatGPT 模式</source>
        <translation>Use official ChatGPT mode</translation>
    </message>
    <message>
        <source>正在重新檢查並恢復連線…</source>
        <translation>Checking and restoring the connection…</translation>
    </message>
    <message>
        <source>手動停止連線</source>
        <translation>Stop connection</translation>
    </message>
    <message>
        <source>立即重新檢查連線</source>
        <translation>Check connection now</translation>
    </message>
    <message>
        <source>連線異常與恢復時通知</source>
        <translation>Notify when the connection fails or recovers</translation>
    </message>
    <message>
        <source>查看與設定</source>
        <translation>Status and settings</translation>
    </message>
    <message>
        <source>查看完整診斷</source>
        <translation>Show full diagnostics</translation>
    </message>
    <message>
        <source>檢查 Codex 版本與 Remote Control</source>
        <translation>Check Codex version and Remote Control</translation>
    </message>
    <message>
        <source>打開 Codex App</source>
        <translation>Open Codex App</translation>
    </message>
    <message>
        <source>官方 ChatGPT 連接說明</source>
        <translation>Official ChatGPT connection guide</translation>
    </message>
    <message>
        <source>打開專案資料夾</source>
        <translation>Open project folder</translation>
    </message>
    <message>
        <source>連線與 Token 設定…</source>
        <translation>Connection and token settings…</translation>
    </message>
    <message>
        <source>重新啟動菜單欄</source>
        <translation>Restart Lumapad</translation>
    </message>
    <message>
        <source>退出 Lumapad</source>
        <translation>Quit Lumapad</translation>
    </message>
    <message>
        <source>保持電腦醒著（防止斷線）</source>
        <translation>Keep the computer awake (prevents disconnects)</translation>
    </message>
    <message>
        <source>選擇後端資料夾…</source>
        <translation>Choose backend folder…</translation>
    </message>
    <message>
        <source>保持喚醒：正在向系統請求…</source>
        <translation>Keep awake: asking the system…</translation>
    </message>
    <message>
        <source>保持喚醒：未生效（這個桌面沒有保持喚醒的服務）</source>
        <translation>Keep awake: not in effect (this desktop has no keep-awake service)</translation>
    </message>
    <message>
        <source>保持喚醒：未生效（系統拒絕了請求）</source>
        <translation>Keep awake: not in effect (the system refused)</translation>
    </message>
</context>
<context>
    <name>StatusRefresh</name>
    <message>
        <source>未同步</source>
        <translation>Not synced</translation>
    </message>
    <message>
        <source>尚未啟動</source>
        <translation>Not started</translation>
    </message>
    <message>
        <source>已停用，不會啟動背景服務</source>
        <translation>Off; background services won&apos;t be started</translation>
    </message>
</context>
<context>
    <name>StopControl</name>
    <message>
        <source>未同步</source>
        <translation>Not synced</translation>
    </message>
    <message>
        <source>尚未啟動</source>
        <translation>Not started</translation>
    </message>
    <message>
        <source>已手動關停，背景服務已停止</source>
        <translation>Stopped by hand; background services are stopped</translation>
    </message>
    <message>
        <source>手動關停連線</source>
        <translation>Connection stopped</translation>
    </message>
    <message>
        <source>已同步關閉自動連線。</source>
        <translation>Automatic connection was turned off too.</translation>
    </message>
    <message>
        <source>已開啟自動連線</source>
        <translation>Automatic connection turned on</translation>
    </message>
    <message>
        <source>已關閉自動連線</source>
        <translation>Automatic connection turned off</translation>
    </message>
    <message>
        <source>已停止本地服務、桌面橋接與反向隧道；之後換網時也不會自動重連。</source>
        <translation>The local service, the desktop bridge and the reverse tunnel are stopped; changing networks won&apos;t reconnect them.</translation>
    </message>
    <message>
        <source>之後換 Wi‑Fi、熱點或網路路徑時，Lumapad 會自動重新檢查並嘗試恢復連線。</source>
        <translation>From now on, when you change Wi‑Fi, hotspot or network path, Lumapad checks again and tries to restore the connection.</translation>
    </message>
</context>
</TS>
