// sprax.desktop.NativeApplication: the application as scripts see it, one
// object the player core makes at start-up. The native half
// (zemplar::ApplicationObject, zemplar::ApplicationClass) carries the
// identity, exit, the idle mode, the menu and key equivalents through the
// platform shell and the happenings the platform delivers; the compiled half
// (native_application_compiled.cpp) replays invoke events to late
// listeners, debounces network changes, checks for user presence and reads
// the file types of the descriptor.

package sprax.desktop {

import sprax.display.NativeMenu;
import sprax.display.NativeWindow;
import sprax.events.Event;
import sprax.events.EventDispatcher;
import sprax.events.KeyboardEvent;
import sprax.events.TimerEvent;
import sprax.utils.Timer;

[native(cls="ApplicationClass", instance="ApplicationObject"), cinit(compiled)]
public final class NativeApplication extends EventDispatcher {
    private static const kInvalidParamError:uint = 2004;
    private static var _instance:NativeApplication;
    private static const _supportsMenu:Boolean;
    private static const _supportsDockIcon:Boolean;
    private static const _supportsSystemTrayIcon:Boolean;
    private static const _thisApplicationPath:String;

    private var queuedEvents:Array;
    private var timers:Object;
    private var networkChangeTimer:Timer;
    private var presenceChangeTimer:Timer;
    private var nPresenceListeners:int;
    private var nPresenceIdleThreshold:int;
    private var bPresenceUserIsIdle:Boolean;
    private var inDispatchInvokeEvent:Boolean;
    // The key of the next replay timer in timers: each timer keeps an
    // entry of its own until it fires.
    private var nReplayTimers:uint;

    public function NativeApplication();

    public static function get nativeApplication():NativeApplication;
    public static function get supportsMenu():Boolean;
    public static function get supportsDockIcon():Boolean;
    public static function get supportsSystemTrayIcon():Boolean;
    [API(668), native] public static function get supportsDefaultApplication():Boolean;
    [API(668), native] public static function get supportsStartAtLogin():Boolean;

    [native] private static function _createSingleton():void;
    [native] private static function initSupportsMenu():Boolean;
    [native] private static function initSupportsDockIcon():Boolean;
    [native] private static function initSupportsSystemTrayIcon():Boolean;
    [native] private static function initThisApplicationPath():String;
    [native] private static function _hasBundleIdentifier():Boolean;

    [native] public function get runtimeVersion():String;
    [native] public function get runtimePatchLevel():uint;
    [native] public function get applicationID():String;
    [native] public function get publisherID():String;
    [native] public function get applicationDescriptor():XML;
    [native] public function get menu():NativeMenu;
    [native] public function set menu(value:NativeMenu):void;
    [native] public function get autoExit():Boolean;
    [native] public function set autoExit(value:Boolean):void;
    [native] public function get icon():Object;
    [API(668), native] public function get systemIdleMode():String;
    [API(668), native] public function set systemIdleMode(value:String):void;
    [native] public function get startAtLogin():Boolean;
    [native] public function set startAtLogin(value:Boolean):void;
    [native] public function get activeWindow():NativeWindow;
    [native] public function get openedWindows():Array;
    [native] public function get timeSinceLastUserInput():int;
    [native] private function _timeSinceLastMouseOrKeyboardEvent():int;
    [native] private function _activate(window:NativeWindow):void;
    [native] private function performKeyEquivalent(event:KeyboardEvent):Boolean;
    [native] private function _menuPerformKeyEquivalent(menu:NativeMenu, event:KeyboardEvent):Boolean;
    [native] public function copy():Boolean;
    [native] public function cut():Boolean;
    [native] public function paste():Boolean;
    [native] public function clear():Boolean;
    [native] public function selectAll():Boolean;
    [native] public function exit(errorCode:int = 0):void;
    [native] private function registerClosures(networkChange:Function):void;
    [native] private function _getDefaultApplication(extension:String):String;
    [native] private function _isSetAsDefaultApplication(path:String, extension:String, name:String):Boolean;
    [native] private function _setAsDefaultApplication(extension:String, name:String, contentType:String,
                                                       icons:Array):void;
    [native] private function _removeAsDefaultApplication(extension:String, name:String, contentType:String,
                                                          icons:Array):void;

    public function activate(window:NativeWindow = null):void;
    public function get idleThreshold():int;
    public function set idleThreshold(value:int):void;
    public function getDefaultApplication(extension:String):String;
    public function isSetAsDefaultApplication(extension:String):Boolean;
    public function setAsDefaultApplication(extension:String):void;
    public function removeAsDefaultApplication(extension:String):void;

    override public function addEventListener(type:String, listener:Function, useCapture:Boolean = false,
                                              priority:int = 0, useWeakReference:Boolean = false):void activation {
        var type:String;
        var listener:Function;
        var useCapture:Boolean;
        var priority:int;
        var useWeakReference:Boolean;
        var application:NativeApplication;
        var events:Array;
        var key:String;
        closure replay(event:TimerEvent):void;
    }
    override public function removeEventListener(type:String, listener:Function, useCapture:Boolean = false):void;
    override public function dispatchEvent(event:Event):Boolean;

    private function _onKeyDownCapture(event:KeyboardEvent):void;
    private function _onKeyDownBubble(event:KeyboardEvent):void;
    private function verifyKnownExtension(extension:String):void;
    private function getKnownExtensionName(extension:String):String;
    private function getKnownExtensionContentType(extension:String):String;
    private function getKnownExtensionIcons(extension:String):Array;
    private function onNetworkChange():void;
    private function onNetworkChangeTimer(event:TimerEvent):void;
    private function onCheckForPresenceChange(event:TimerEvent):void;
}

public final class InvokeEventReason {
    public static const LOGIN:String = "login";
    public static const STANDARD:String = "standard";
    [recipe(ctor)] public function InvokeEventReason();
}

public final class NotificationType {
    public static const INFORMATIONAL:String = "informational";
    public static const CRITICAL:String = "critical";
    [recipe(ctor)] public function NotificationType();
}

public final class Updater {
    [recipe(ctor)] public function Updater();
    [API(668)] public static function get isSupported():Boolean;
    public function update(airFile:Object, version:String):void;
}

}
