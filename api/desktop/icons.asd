// sprax.desktop's icons: Icon, a plain holder of bitmaps, and the icons the
// system shows (InteractiveIcon and its dock, tray and window icons), whose
// natives forward to a platform icon (api/desktop/icon_objects.h). This
// platform has no platform icons and makes none of these objects itself;
// script cannot construct the interactive ones.

package sprax.desktop {

import sprax.display.NativeMenu;
import sprax.events.EventDispatcher;
import sprax.system.System;

[native(cls="IconClass", instance="IconObject")]
public class Icon extends EventDispatcher {
    private var _bitmaps:Array;

    [recipe(ctor)] public function Icon();
    [recipe(get=_bitmaps)] public function get bitmaps():Array;
    [recipe(set=_bitmaps)] public function set bitmaps(value:Array):void;
}

[native(cls="InteractiveIconClass", instance="InteractiveIconObject")]
public class InteractiveIcon extends Icon {
    // The Icon constructor, then System.nativeConstructionOnly.
    public function InteractiveIcon();
    // IllegalOperationError 2071; the subclasses override all four.
    override public function get bitmaps():Array;
    override public function set bitmaps(value:Array):void;
    public function get width():int;
    public function get height():int;
}

[native(cls="DockIconClass", instance="DockIconObject")]
public class DockIcon extends InteractiveIcon {
    [recipe(ctor)] public function DockIcon();
    [native] override public function get bitmaps():Array;
    [native] override public function set bitmaps(value:Array):void;
    [native] override public function get width():int;
    [native] override public function get height():int;
    [native] public function get menu():NativeMenu;
    [native] public function set menu(value:NativeMenu):void;
    [native] public function bounce(priority:String = "informational"):void;
}

[native(cls="WindowIconClass", instance="WindowIconObject")]
public class NativeWindowIcon extends InteractiveIcon {
    [recipe(ctor)] public function NativeWindowIcon();
    [native] override public function get bitmaps():Array;
    [native] override public function set bitmaps(value:Array):void;
    [native] override public function get width():int;
    [native] override public function get height():int;
}

[native(cls="SystemTrayIconClass", instance="SystemTrayIconObject")]
[Event(name="click", type="sprax.events.ScreenMouseEvent")]
[Event(name="mouseDown", type="sprax.events.ScreenMouseEvent")]
[Event(name="mouseUp", type="sprax.events.ScreenMouseEvent")]
[Event(name="rightClick", type="sprax.events.ScreenMouseEvent")]
[Event(name="rightMouseDown", type="sprax.events.ScreenMouseEvent")]
[Event(name="rightMouseUp", type="sprax.events.ScreenMouseEvent")]
public class SystemTrayIcon extends InteractiveIcon {
    public static const MAX_TIP_LENGTH:Number = 63;

    [recipe(ctor)] public function SystemTrayIcon();
    [native] override public function get bitmaps():Array;
    [native] override public function set bitmaps(value:Array):void;
    [native] override public function get width():int;
    [native] override public function get height():int;
    [native] public function get tooltip():String;
    [native] public function set tooltip(value:String):void;
    [native] public function get menu():NativeMenu;
    [native] public function set menu(value:NativeMenu):void;
}

}
