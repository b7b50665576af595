// sprax.system.Security with the panel and privilege names. The natives of
// zemplar::SecurityClass (security_class.h) check the caller and hand the
// work to the network layer's security calls; the proxy through which a
// function crosses a sandbox bridge is compiled (security_compiled.cpp).

package sprax.system {

[native(cls="SecurityClass")]
public final class Security {
    public static const REMOTE:String = "remote";
    public static const LOCAL_WITH_FILE:String = "localWithFile";
    public static const LOCAL_WITH_NETWORK:String = "localWithNetwork";
    public static const LOCAL_TRUSTED:String = "localTrusted";
    public static const APPLICATION:String = "application";

    [recipe(ctor)] public function Security();

    [native] public static function allowDomain(...domains):void;
    [native] public static function allowInsecureDomain(...domains):void;
    [native] public static function loadPolicyFile(url:String):void;
    [native] public static function get exactSettings():Boolean;
    [native] public static function set exactSettings(value:Boolean):void;
    [native] public static function get disableDUD1Loading():Boolean;
    [native] public static function set disableDUD1Loading(value:Boolean):void;
    [native] internal static function duplicateSandboxBridgeInputArguments(toplevel:Object, args:Array):Array;
    [native] internal static function duplicateSandboxBridgeOutputArgument(toplevel:Object, arg:*):*;
    // The proxy calls targetFunc with targetObj as receiver, its arguments
    // copied into srcToplevel and the result copied back into destToplevel.
    private static function createSandboxBridgeProxyFunction(targetFunc:Function, targetObj:Object,
                                                             srcToplevel:Object, destToplevel:Object):Function activation {
        var targetFunc:Function;
        var targetObj:Object;
        var srcToplevel:Object;
        var destToplevel:Object;
        closure proxy(...args):*;
    }
    [native] public static function showSettings(panel:String = "default"):void;
    [native] public static function get sandboxType():String;
}

public final class SecurityPanel {
    public static const DEFAULT:String = "default";
    public static const PRIVACY:String = "privacy";
    public static const LOCAL_STORAGE:String = "localStorage";
    public static const MICROPHONE:String = "microphone";
    public static const CAMERA:String = "camera";
    public static const DISPLAY:String = "display";
    public static const SETTINGS_MANAGER:String = "settingsManager";
}

public class SecurityPrivilege {
    public static const FILE:* = "file";
    public static const FILE_READ:* = "fileRead";
    public static const FILE_WRITE:* = "fileWrite";
    public static const FILE_APPSTORE:* = "fileAppstore";
    public static const FILE_PATHACCESS:* = "filePathAccess";
    public static const FILE_TEMP:* = "fileTemp";
    public static const FILE_WRITE_RESOURCE:* = "fileWriteResource";
    public static const HTTP_ALL:* = "httpAll";
    public static const HTML:* = "html";
    public static const WINDOW:* = "window";
    public static const SCREEN:* = "screen";
}

}
