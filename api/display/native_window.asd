// sprax.display.NativeWindow, NativeWindowInitOptions and Screen: the
// desktop window classes in the reduced form of a device with one window.
// A NativeWindow binds itself to the player's initial window through its
// native _init (zemplar::WindowObject) and otherwise answers fixed values
// and ignores requests (compiled, native_window_compiled.cpp). The init
// options live in a native record (zemplar::WindowInitOptionsObject); the
// screens are the host's (zemplar::ScreenObject).

package sprax.display {

import sprax.events.EventDispatcher;
import sprax.geom.Point;
import sprax.geom.Rectangle;

[native(cls="NativeWindowClass", instance="WindowObject")]
public class NativeWindow extends EventDispatcher {
    public function NativeWindow(initOptions:NativeWindowInitOptions);

    [native] private function _init(initOptions:NativeWindowInitOptions, initialWindow:Boolean):void;

    public static function get isSupported():Boolean;
    public static function get supportsMenu():Boolean;
    public static function get supportsNotification():Boolean;
    public static function get supportsTransparency():Boolean;
    public static function get systemMinSize():Point;
    public static function get systemMaxSize():Point;

    public function get stage():Stage;
    public function get bounds():Rectangle;
    public function set bounds(rect:Rectangle):void;
    public function get minSize():Point;
    public function set minSize(size:Point):void;
    public function get maxSize():Point;
    public function set maxSize(size:Point):void;
    public function get menu():NativeMenu;
    public function set menu(value:NativeMenu):void;
    public function get title():String;
    public function set title(value:String):void;
    public function get displayState():String;
    public function get systemChrome():String;
    public function get type():String;
    public function get closed():Boolean;
    public function get visible():Boolean;
    public function set visible(value:Boolean):void;
    public function get transparent():Boolean;
    public function get minimizable():Boolean;
    public function get maximizable():Boolean;
    public function get resizable():Boolean;
    public function get alwaysInFront():Boolean;
    public function set alwaysInFront(value:Boolean):void;
    public function get active():Boolean;
    public function get width():Number;
    public function set width(value:Number):void;
    public function get height():Number;
    public function set height(value:Number):void;
    public function get x():Number;
    public function set x(value:Number):void;
    public function get y():Number;
    public function set y(value:Number):void;

    public function minimize():void;
    public function maximize():void;
    public function restore():void;
    public function close():void;
    public function activate():void;
    public function notifyUser(type:String):void;
    public function startMove():Boolean;
    public function startResize(edgeOrCorner:String = "BR"):Boolean;
    public function orderToFront():Boolean;
    public function orderToBack():Boolean;
    public function orderInFrontOf(window:NativeWindow):Boolean;
    public function orderInBackOf(window:NativeWindow):Boolean;
    public function globalToScreen(globalPoint:Point):Point;
}

[native(cls="NativeWindowInitOptionsClass", instance="WindowInitOptionsObject")]
public class NativeWindowInitOptions {
    public function NativeWindowInitOptions();

    [native] public function get systemChrome():String;
    [native] public function set systemChrome(value:String):void;
    [native] public function get transparent():Boolean;
    [native] public function set transparent(value:Boolean):void;
    [native] public function get type():String;
    [native] public function set type(value:String):void;
    [native] public function get minimizable():Boolean;
    [native] public function set minimizable(value:Boolean):void;
    [native] public function get maximizable():Boolean;
    [native] public function set maximizable(value:Boolean):void;
    [native] public function get resizable():Boolean;
    [native] public function set resizable(value:Boolean):void;
}

[native(cls="ScreenClass", instance="ScreenObject")]
public final class Screen extends EventDispatcher {
    [recipe(ctor)] public function Screen();

    [native] public static function get screens():Array;
    [native] public static function get mainScreen():Screen;
    [native] public static function getScreensForRectangle(rect:Rectangle):Array;
    [native] public function get bounds():Rectangle;
    [native] public function get visibleBounds():Rectangle;
    [native] public function get colorDepth():int;
}

}
