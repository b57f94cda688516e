// The main window's own texts (the Chinese the user sees, as the product ships them).
#ifndef UI_MAIN_FRAME_TEXTS_H_
#define UI_MAIN_FRAME_TEXTS_H_

namespace main_frame_texts {

inline constexpr char kProductDisplayName[] = "Korvane模拟器";
inline constexpr char kEdition5Name[] = "Korvane模拟器5";
inline constexpr char kPrompt[] = "提示";
inline constexpr char kInstallNow[] = "立即安装";
inline constexpr char kOverwriteInstall[] = "覆盖安装";
inline constexpr char kUnusableFolder[] = "当前安装路径不可用，请重新选择安装路径";
inline constexpr char kNoSpace[] =
    "该目录可用空间不足4G，模拟器可能运行异常。<n>请清理空间后重试，或者 <c "
    "#6666FF>下载云游戏版本<c>";
inline constexpr char kSlowDiskQuit[] = "磁盘速度较慢，安装要更长时间。确定退出吗？";
inline constexpr char kDoNotQuit[] =
    "正在安装，请不要退出<n><c 939395>因系统差异，可能耗时1-10分钟</c>";

inline constexpr char kExistingInstall[] =
    "检测到已安装模拟器，更改路径将无法读取已有数据。确定更改吗？";
inline constexpr char kSystemFolder[] = "安装到系统目录下会影响引擎的运行，请选择新的目录";
inline constexpr char kSuggestionTitle[] = "安装建议";
// Filled with the picked drive, then the recommended one, each named by driveName.
inline constexpr char kSolidStateSuggestion[] =
    "检测到%s是机械硬盘，会使模拟器卡顿、加载慢。需要换成更流畅的固态硬盘(%s)吗？";
// Filled with the alternative drive.
inline constexpr char kSpaceSuggestion[] =
    "该目录磁盘空间不足，会影响安装游戏和下载资源，需要换成空间更大的%s吗？";
// How the suggestions name drives: the root file system, a labelled one, any other.
inline constexpr char kSystemDrive[] = "系统盘";
inline constexpr char kLabelledDrive[] = "盘";
inline constexpr char kMountPointDrive[] = "磁盘“%s”";

inline constexpr char kNoVt[] =
    "检测到你的电脑未开启VT，Korvane9可能无法正常运行。推荐使用Korvane5，无需开启VT";
inline constexpr char k32Bit[] = "当前模拟器不兼容 32 位操作系统，请下载兼容版本";

inline constexpr char kFetching[] = "正在获取模拟器信息";
inline constexpr char kDownloading[] = "正在下载模拟器 ...";
inline constexpr char kInstalling[] = "正在安装模拟器 ...";
inline constexpr char kDownloadingGame[] = "正在下载游戏 ...";
// The end of the installation waits for the download-URL service's answer.
inline constexpr char kFetchingGame[] = "正在获取游戏信息";
// A package refused by its signature check: a new download may help, or it may not.
inline constexpr char kUnverifiedPackage[] =
    "安装包未通过校验，请重新下载，或使用浏览器下载完整安装包";
inline constexpr char kUntrustedPackage[] = "安装包无法验证，请使用浏览器下载完整安装包";
// Neither HTTP library loads: the packages that bring one, for the common distributions.
inline constexpr char kNoHttpLibrary[] =
    "系统缺少网络组件，无法下载。请安装 libcurl4 或 libsoup-3.0-0 与 glib-networking"
    "（Fedora：libcurl 或 libsoup3），或使用浏览器下载完整安装包";
inline constexpr char kNoTrustedPublisher[] = "无法校验安装包：设置中没有可用的可信发布者列表";
inline constexpr char kNetworkFailed[] = "网络连接失败，请检查网络后重试";
inline constexpr char kDamagedPackage[] = "数据错误，请使用浏览器直接下载完整包";
inline constexpr char kInstallErrorTitle[] = "安装错误";
inline constexpr char kInstallIncomplete[] = "安装未完成，请重新安装或使用浏览器直接下载完整包";
inline constexpr char kGameFailedLabel[] = "游戏安装失败";
inline constexpr char kGameFailed[] = "游戏安装失败，模拟器已启动，请稍后在模拟器中重新下载游戏";
inline constexpr char kSlowDiskWait[] = "磁盘速度较慢，安装要更长时间。请耐心等待~";

}  // namespace main_frame_texts

#endif  // UI_MAIN_FRAME_TEXTS_H_
